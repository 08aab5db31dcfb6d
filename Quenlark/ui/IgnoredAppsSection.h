#pragma once

#include "protocol/Error.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quenlark {

class PlexTokenStore;
class UserDefaults;

// The applications the receiver ignores, and the fallback player that stands
// in while one of them holds the media session. Reads both settings once when
// made and writes them on every change.
class IgnoredAppsSection : public QWidget {
    Q_OBJECT
public:
    // Lets the user pick an application; its id, or none.
    using Choose = std::function<std::optional<QString>(QWidget *parent)>;
    // Whether key presses can reach the fallback player in this session.
    using KeyPressesWork = std::function<bool()>;

    static inline const QString plexDesktop = QStringLiteral("tv.plex.desktop");
    static inline const QString noX11Text = QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::IgnoredAppsSection",
        "This session has no X11 display, so the fallback player cannot be reached. Log in to an X11 session."));

    static bool x11SessionPresent();

    // The references must outlive the section.
    IgnoredAppsSection(UserDefaults &defaults, PlexTokenStore &plexTokens, Choose choose,
                       KeyPressesWork keyPressesWork = &x11SessionPresent, QWidget *parent = nullptr);

private:
    // Asks for an application and appends it unless it is listed already.
    void addApp();
    // Every occurrence of `id`.
    void removeApp(const QString &id);
    void setFallback(const std::optional<QString> &id);
    void chooseFallback();
    // Stores `apps` and shows them; what could not be stored is not shown.
    void writeApps(const QStringList &apps);
    bool showSaved(const Result<void> &written);
    void rebuildApps();
    void rebuildFallback();

    UserDefaults &m_defaults;
    PlexTokenStore &m_plexTokens;
    Choose m_choose;
    KeyPressesWork m_keyPressesWork;
    QStringList m_apps;
    std::optional<QString> m_fallback;

    QVBoxLayout *m_appRows;
    QVBoxLayout *m_fallbackRows;
    QLabel *m_saveError;
};

} // namespace quenlark
