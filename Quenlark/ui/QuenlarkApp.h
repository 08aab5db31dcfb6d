#pragma once

#include "KeyStoreChoice.h"
#include "Quenlark/ControllerModel.h"
#include "Quenlark/ui/TrayIcon.h"

#include <QColor>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class QActionGroup;
class QMenu;
class QSystemTrayIcon;

namespace quenlark {

class AppModel;
class AppUpdates;
class GlobalShortcuts;
class KeyStoring;
class PopoverView;
class ReceiverModel;
class SettingsWindow;
class StatusNotifierItem;
class SystemLoginItem;
class UserDefaults;

// The desktop application: the long-lived models, made in launch order, the
// global shortcuts, the tray icon with the popover that opens under it, and
// the settings window. The icon is our own StatusNotifierItem where a
// watcher with a host takes it, else Qt's icon in an XEmbed tray; it moves
// from one to the other as the watcher comes and goes. Without a tray to sit
// in, the popover opens as an ordinary window at once, so the application is
// never invisible.
class QuenlarkApp : public QObject {
    Q_OBJECT

public:
    static inline const QString noTrayMessage = QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::QuenlarkApp",
        "quenlark: no system tray on this desktop; the popover opens as an ordinary window instead.\n"));

    // Chooses the key store as the headless receiver does. The controller
    // finds receivers through `browse`, the network's own by default.
    explicit QuenlarkApp(ControllerModel::Browse browse = ControllerModel::liveBrowse());
    ~QuenlarkApp() override;

    // Shows the tray icon, or the popover where there is no tray. Where a
    // watcher is on the bus, the icon shows once it has answered.
    void start();

protected:
    // The wheel over the XEmbed tray icon, which Qt hands to the icon object.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QuenlarkApp(KeyStoreChoice keys, ControllerModel::Browse browse);

    // Where the icon is: in a StatusNotifierItem host, in an XEmbed tray, or
    // nowhere, when the popover is an ordinary window.
    enum class TrayKind { statusNotifier, xembed, none };

    // Puts the icon where the desktop has room for it, once the watcher has
    // answered. Qt decides once per process whether its own icon goes to a
    // StatusNotifierItem host, so it is asked only while none is there.
    void chooseTray();
    void showXEmbedIcon();
    void togglePopover();
    void buildTrayMenu();
    // A middle click on the icon: play or pause on the receiver controlled.
    void middleClicked();
    // A wheel turned over the icon, in eighths of a degree (up is positive),
    // from either kind of tray:
    // the volume step of the shortcuts per notch, while controlling.
    void wheeled(int angle);
    void placeUnderTray();
    // Draws the icon for the panel around it; false while it has no place.
    bool matchPanel();

    static constexpr std::chrono::milliseconds panelLookInterval{250};
    static constexpr int panelLookTries = 40;

    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<KeyStoring> m_controllerKeys;
    std::unique_ptr<ControllerModel> m_controller;
    std::unique_ptr<ReceiverModel> m_receiver;
    std::unique_ptr<SystemLoginItem> m_loginItem;
    std::unique_ptr<AppModel> m_app;
    std::unique_ptr<GlobalShortcuts> m_shortcuts;
    std::unique_ptr<AppUpdates> m_updates;
    std::unique_ptr<SettingsWindow> m_settings;
    std::unique_ptr<PopoverView> m_popover;
    std::unique_ptr<QMenu> m_trayMenu;
    QActionGroup *m_modeActions = nullptr;
    std::unique_ptr<StatusNotifierItem> m_item;
    std::optional<TrayKind> m_trayKind;
    // Qt's icon, made the first time an XEmbed tray is there and hidden
    // while it is not.
    QSystemTrayIcon *m_tray = nullptr;
    QColor m_panel = TrayIcon::assumedPanel;
    bool m_panelSeen = false;
    QRect m_placedAt;
    int m_panelLooks = 0;
    // What a fine-grained wheel turned short of a notch.
    int m_wheelRest = 0;
    QTimer m_panelLook;
};

} // namespace quenlark
