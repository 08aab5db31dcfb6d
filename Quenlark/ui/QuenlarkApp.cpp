/*
 * Owns the application's models and windows and connects them to a tray icon. The constructor
 * builds the objects in dependency order; start then makes the menu and the StatusNotifierItem,
 * and chooseTray picks between that item, an XEmbed icon and a plain window whenever the host
 * changes. Clicks and wheel turns from either kind of icon end in the same handlers. For an XEmbed
 * icon a timer calls matchPanel until the panel's colour could be read.
 */
#include "Quenlark/ui/QuenlarkApp.h"

#include "Quenlark/AppModel.h"
#include "Quenlark/AppUpdates.h"
#include "Quenlark/ControllerModel.h"
#include "Quenlark/PlexTokenStore.h"
#include "Quenlark/ReceiverEnvironment.h"
#include "Quenlark/ReceiverModel.h"
#include "Quenlark/SystemLoginItem.h"
#include "Quenlark/UserDefaults.h"
#include "Quenlark/ui/GlobalShortcuts.h"
#include "Quenlark/ui/ModesTab.h"
#include "Quenlark/ui/PopoverView.h"
#include "Quenlark/ui/SettingsWindow.h"
#include "Quenlark/ui/StatusNotifierItem.h"
#include "Quenlark/ui/TrayIcon.h"
#include "Quenlark/ui/WindowFitter.h"

#include "Quenlark/AppMode.h"
#include "Quenlark/Hotkeys.h"
#include "protocol/RemoteCommand.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QCursor>
#include <QDBusConnection>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quenlark {

QuenlarkApp::QuenlarkApp(ControllerModel::Browse browse) : QuenlarkApp(KeyStoreChoice::make(), std::move(browse)) {}

// The models and helpers take references to one another, so those passed as arguments must be
// constructed before, and destroyed after, the objects that receive them.
QuenlarkApp::QuenlarkApp(KeyStoreChoice keys, ControllerModel::Browse browse)
    : m_defaults(std::make_unique<UserDefaults>())
    , m_controllerKeys(keys.another())
    , m_controller(std::make_unique<ControllerModel>(*m_controllerKeys, *m_defaults, ControllerModel::Durations{},
                                                     std::move(browse)))
    , m_receiver(std::make_unique<ReceiverModel>(std::move(keys.store),
                                                 ReceiverEnvironment::live(*m_defaults)))
    , m_loginItem(std::make_unique<SystemLoginItem>())
    , m_app(std::make_unique<AppModel>(*m_controller, *m_receiver, *m_defaults, *m_loginItem))
    , m_shortcuts(std::make_unique<GlobalShortcuts>(*m_controller, *m_defaults))
    , m_updates(std::make_unique<AppUpdates>(*m_defaults))
{
    m_updates->start();
    m_settings = std::make_unique<SettingsWindow>(*m_app, *m_updates, *m_defaults, *m_shortcuts,
                                                  PlexTokenStore::shared());
    // Only keys.store was moved from above, so keyFile can still be read.
    m_settings->modesTab()->setKeyFile(keys.keyFile);
    m_popover = std::make_unique<PopoverView>(*m_app, *m_updates, *m_defaults,
                                              [this](SettingsTab tab) { m_settings->show(tab); });
    m_popover->setWindowTitle(QStringLiteral("Quenlark"));
    new WindowFitter(m_popover.get());
}

// Defined here, where the included headers make the owned types complete, as deleting through
// unique_ptr requires.
QuenlarkApp::~QuenlarkApp() = default;

void QuenlarkApp::start()
{
    // Comes first because the StatusNotifierItem takes a reference to the menu.
    buildTrayMenu();
    // An XEmbed tray places the icon a moment after it is shown and says
    // nothing when it has; the panel's colour is read once it has a place.
    m_panelLook.setInterval(panelLookInterval);
    connect(&m_panelLook, &QTimer::timeout, this, [this] {
        // The count goes up only after a failed look, and the timer stops at the first success or
        // when the tries are used up.
        if (matchPanel() || ++m_panelLooks >= panelLookTries)
            m_panelLook.stop();
    });
    m_item = std::make_unique<StatusNotifierItem>(QDBusConnection::sessionBus(), *m_trayMenu);
    m_item->setIcon(TrayIcon::themeName, TrayIcon::drawing(m_panel));
    m_item->setToolTip(QStringLiteral("Quenlark"));
    connect(m_item.get(), &StatusNotifierItem::hostChanged, this, &QuenlarkApp::chooseTray);
    connect(m_item.get(), &StatusNotifierItem::activated, this, &QuenlarkApp::togglePopover);
    connect(m_item.get(), &StatusNotifierItem::secondaryActivated, this, &QuenlarkApp::middleClicked);
    connect(m_item.get(), &StatusNotifierItem::wheeled, this, &QuenlarkApp::wheeled);
    connect(m_item.get(), &StatusNotifierItem::contextMenuRequested, m_trayMenu.get(),
            [this](QPoint at) { m_trayMenu->popup(at); });
    // Handles a host state that is already known; hostChanged brings the later ones.
    chooseTray();
}

void QuenlarkApp::chooseTray()
{
    TrayKind kind = TrayKind::none;
    switch (m_item->host()) {
    case StatusNotifierItem::Host::present:
        kind = TrayKind::statusNotifier;
        break;
    case StatusNotifierItem::Host::asking:
        // No answer yet, so whatever is shown now stays until the host's state is settled.
        return;
    case StatusNotifierItem::Host::absent:
        kind = QSystemTrayIcon::isSystemTrayAvailable() ? TrayKind::xembed : TrayKind::none;
        break;
    }
    // A repeated signal must not close an open popover or restart the colour search.
    if (kind == m_trayKind)
        return;
    m_trayKind = kind;
    m_panelLook.stop();
    if (m_tray)
        m_tray->hide();
    m_popover->hide();
    if (kind == TrayKind::none) {
        std::fputs(qPrintable(tr(qUtf8Printable(noTrayMessage))), stderr);
        // With no icon to click, the popover becomes an ordinary window. Changing window flags
        // hides a widget, so show() has to follow.
        m_popover->setWindowFlags(Qt::Window);
        m_popover->show();
        return;
    }
    // A popup closes by itself when the user clicks outside it.
    m_popover->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    if (kind == TrayKind::xembed)
        showXEmbedIcon();
}

void QuenlarkApp::showXEmbedIcon()
{
    // Made the first time an XEmbed tray is there, never while a
    // StatusNotifierItem host is (see chooseTray), and kept for good.
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setToolTip(QStringLiteral("Quenlark"));
        m_tray->setContextMenu(m_trayMenu.get());
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            matchPanel();
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                togglePopover();
            else if (reason == QSystemTrayIcon::MiddleClick)
                middleClicked();
        });
        // The icon has no signal for the wheel, so eventFilter picks up its wheel events.
        m_tray->installEventFilter(this);
    }
    m_tray->setIcon(TrayIcon::icon(m_panel));
    m_tray->show();
    m_panelSeen = false;
    // An empty place makes the first look with a real geometry record it only; a later look has to
    // find the same one.
    m_placedAt = QRect();
    m_panelLooks = 0;
    m_panelLook.start();
}

void QuenlarkApp::buildTrayMenu()
{
    m_trayMenu = std::make_unique<QMenu>();
    connect(m_trayMenu->addAction(tr("Settings…")), &QAction::triggered, this,
            [this] { m_settings->show(SettingsTab::general); });
    m_trayMenu->addSeparator();
    m_modeActions = new QActionGroup(m_trayMenu.get());
    for (AppMode mode : AppModes::all) {
        QAction *choice = m_trayMenu->addAction(AppModes::title(mode));
        choice->setCheckable(true);
        choice->setData(int(mode));
        m_modeActions->addAction(choice);
        // triggered fires for the user's choice but not for setChecked, so showMode can update the
        // marks without setting the mode again.
        connect(choice, &QAction::triggered, this, [this, mode] { m_app->setMode(mode); });
    }
    auto showMode = [this] {
        for (QAction *choice : m_modeActions->actions())
            choice->setChecked(AppMode(choice->data().toInt()) == m_app->mode());
    };
    // The menu is the context object, so the connection ends with the menu whose actions the
    // lambda uses.
    connect(m_app.get(), &AppModel::modeChanged, m_trayMenu.get(), showMode);
    showMode();
    m_trayMenu->addSeparator();
    connect(m_trayMenu->addAction(tr("Quit")), &QAction::triggered, qApp, &QCoreApplication::quit);
}

// Playback is toggled only in modes that control another computer; in receiver mode the click does
// nothing.
void QuenlarkApp::middleClicked()
{
    if (AppModes::isController(m_app->mode()))
        m_controller->send(RemoteCommand::togglePlayPause());
}

bool QuenlarkApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tray && event->type() == QEvent::Wheel) {
        wheeled(static_cast<QWheelEvent *>(event)->angleDelta().y());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Collects wheel angles until they make whole steps of 120. Three turns of 50 give one notch and
// leave 30; division truncates towards zero, so -150 gives one notch down and leaves -30.
void QuenlarkApp::wheeled(int angle)
{
    m_wheelRest += angle;
    const int notches = m_wheelRest / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRest -= notches * QWheelEvent::DefaultDeltasPerStep;
    // Tested after the rest is reduced, so that turns made in receiver mode do not pile up and
    // change the volume later.
    if (!AppModes::isController(m_app->mode()))
        return;
    // Sent at once, as a middle click is, so that wheel and clicks keep their order.
    const RemoteCommand step =
        Hotkeys::command(notches > 0 ? UserCommand::volumeUp : UserCommand::volumeDown, *m_defaults);
    for (int i = 0; i < std::abs(notches); ++i)
        m_controller->send(step);
}

// True once the icon has stayed in place and the panel's colour was read; false asks the timer to
// look again.
bool QuenlarkApp::matchPanel()
{
    if (!m_tray || !m_tray->isVisible())
        return false;
    // A tray that sizes itself to its icons moves them while it settles.
    const QRect icon = m_tray->geometry();
    // Stores the new place on every call and goes on only if it equals the one from the call
    // before.
    if (icon != std::exchange(m_placedAt, icon))
        return false;
    const std::optional<QColor> panel = TrayIcon::panelAround(icon, QGuiApplication::screenAt(icon.center()));
    if (!panel)
        return false;
    // Set again the first time, too: what an XEmbed icon drew before its
    // tray embedded it is not always shown.
    if (!m_panelSeen || TrayIcon::isDark(*panel) != TrayIcon::isDark(m_panel)) {
        m_panel = *panel;
        m_panelSeen = true;
        m_tray->setIcon(TrayIcon::icon(m_panel));
    }
    return true;
}

void QuenlarkApp::togglePopover()
{
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    // The size must be final before placing, since placeUnderTray centres and clamps with it.
    m_popover->adjustSize();
    placeUnderTray();
    m_popover->show();
    m_popover->activateWindow();
}

void QuenlarkApp::placeUnderTray()
{
    // A StatusNotifierItem host does not tell where the icon is, and an embedded
    // icon says (0,0) until its host has placed it; the pointer is on the icon
    // that was clicked.
    QRect icon = m_tray && m_tray->isVisible() ? m_tray->geometry() : QRect();
    if (!icon.isValid() || !icon.contains(QCursor::pos()))
        icon = QRect(QCursor::pos(), QSize(1, 1));
    // Null when the point lies on no screen; the primary screen then stands in, and a fixed area
    // if there is none either.
    QScreen *screen = QGuiApplication::screenAt(icon.center());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const QSize size = m_popover->size();
    int x = icon.center().x() - size.width() / 2;
    // Keeps the popover inside the screen: with an area 1920 wide, a popover of 300 and an icon
    // centred at 1900, x goes from 1750 to 1620. The inner max keeps the bounds in order when the
    // popover is wider than the area.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    // Under an icon in a top panel, above one in a bottom panel.
    const bool bottomPanel = icon.center().y() > area.center().y();
    // Both cases leave 4 pixels free. An icon ending at row 23 puts the popover at 28; one
    // starting at 1056 puts a popover 400 high at 652.
    const int y = bottomPanel ? std::max(area.top(), icon.top() - 4 - size.height()) : icon.bottom() + 5;
    m_popover->move(x, std::max(area.top(), y));
}

} // namespace quenlark
