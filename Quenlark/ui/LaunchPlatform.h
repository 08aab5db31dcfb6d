#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quenlark {

// Which of Qt's window-system plugins the application starts on, decided
// before Qt is asked, because Qt aborts the process when the one it picks
// cannot start: no display at all, or a Wayland session without Qt's
// Wayland plugin (which then falls back to X11 through Xwayland).
class LaunchPlatform {
public:
    static inline const QString noSessionText = QStringLiteral(
        "quenlark needs a graphical session (X11 or Wayland), and this one has no display. To make this "
        "computer a receiver without a desktop, run quenlark-receiver.");
    static inline const QString xwaylandFallbackText = QStringLiteral(
        "quenlark: Qt's Wayland platform plugin is not installed (package qt6-wayland); using X11 through "
        "Xwayland.");
    static inline const QString noWaylandPluginText = QStringLiteral(
        "quenlark: Qt's Wayland platform plugin is not installed (package qt6-wayland), and this session "
        "offers no X11 display either. To make this computer a receiver without a desktop, run "
        "quenlark-receiver.");

    // What the environment says, and whether the Wayland plugin is there
    // (looked for only where that decides).
    struct Session {
        std::optional<QString> platform; // QT_QPA_PLATFORM
        std::optional<QString> waylandDisplay;
        std::optional<QString> x11Display;
        bool waylandPlugin = false;
    };
    struct Choice {
        // Set as QT_QPA_PLATFORM before Qt starts; none leaves Qt to choose.
        std::optional<QByteArray> platform;
        // One line for standard error, or empty.
        QString notice;
        // False: the application cannot start, and says notice.
        bool startable = true;
        friend bool operator==(const Choice &, const Choice &) = default;
    };

    LaunchPlatform() = delete;

    static Choice choose(const Session &session);
    // This process's environment and Qt's plugin folders.
    static Session current();
};

} // namespace quenlark
