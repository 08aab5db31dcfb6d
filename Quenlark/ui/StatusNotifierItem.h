#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

class QDBusServiceWatcher;
class QMenu;

namespace quenlark {

class DBusMenuExporter;

// The tray icon as a StatusNotifierItem, on D-Bus, for the trays of KDE
// Plasma and GNOME's AppIndicator extension: Qt's own item drops the host's
// wheel. The item takes a bus name of its own, exports itself at
// /StatusNotifierItem and `menu` as a dbusmenu at /MenuBar, and registers
// with the StatusNotifierWatcher whenever one with a host is there; it
// follows the watcher's owner, so a tray that goes or comes back is seen.
// The host's calls come back as signals.
class StatusNotifierItem : public QObject {
    Q_OBJECT

public:
    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
    static inline const QString itemPath = QStringLiteral("/StatusNotifierItem");
    static inline const QString menuPath = QStringLiteral("/MenuBar");

    // What the item knows of a host: none, a watcher asked whether it has one,
    // or a host that shows the item.
    enum class Host { absent, asking, present };

    // Asks the bus at once whether a watcher is there (a question to the bus
    // itself, as Qt's own tray asks it), and the watcher after that.
    StatusNotifierItem(QDBusConnection connection, QMenu &menu, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // org.kde.StatusNotifierItem-PID-N.
    QString serviceName() const { return m_service; }
    Host host() const { return m_host; }

    // The themed name hosts look up and tint, and the pixmaps they show
    // where the theme does not have it.
    void setIcon(const QString &themeName, const QIcon &pixmaps);
    void setToolTip(const QString &title);

    // What the adaptor answers with.
    struct Pixmap {
        int width = 0;
        int height = 0;
        QByteArray argb; // ARGB32, in network byte order
    };
    QString title() const { return m_title; }
    QString iconName() const { return m_iconName; }
    const QList<Pixmap> &iconPixmaps() const { return m_pixmaps; }
    // A host's wheel, in its own units, as Qt's angle: eighths of a degree,
    // up positive, at most ten notches; 0 for a horizontal wheel.
    int angleOf(int delta, const QString &orientation) const;

signals:
    void hostChanged(Host host);
    // A primary click on the icon.
    void activated();
    // A middle click.
    void secondaryActivated();
    // A host that draws no menu of its own asks for ours, at `at` on the screen.
    void contextMenuRequested(QPoint at);
    // The wheel turned over the icon, as Qt's angle (eighths of a degree, up
    // positive); only the vertical wheel.
    void wheeled(int angle);
    // For the adaptor, which tells the host.
    void iconChanged();
    void toolTipChanged();

private slots:
    void askWatcher();

private:
    // The units of a host's Scroll: most hosts send Qt's angle, GNOME Shell
    // sends whole notches with down positive, as Clutter counts them.
    enum class ScrollUnits { angle, notchesDown };

    void watcherOwnerChanged(const QString &owner);
    void registerWithWatcher();
    void learnScrollUnits(const QString &owner);
    void setHost(Host host);

    QDBusConnection m_connection;
    QString m_service;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    std::unique_ptr<DBusMenuExporter> m_menu;
    Host m_host = Host::absent;
    ScrollUnits m_scrollUnits = ScrollUnits::angle;
    QString m_iconName;
    QList<Pixmap> m_pixmaps;
    QString m_title;
};

} // namespace quenlark
