/*
 * Plays a desktop panel's part on the session bus and checks how the application's tray item and
 * its menu answer. Desktop owns the watcher name on a separate connection and takes registrations
 * in its own thread, while the application runs in the test's thread, so waiting means running
 * that thread's event loop. The usual order is to create a Desktop, start the application, call
 * awaitItem(), and then call the registered service and wait for the effect. The small structs and
 * menuEntry() unpack the D-Bus replies so that they can be compared with plain values.
 */
#include "Quenlark/AppMode.h"
#include "Quenlark/AppSettings.h"
#include "Quenlark/ui/PopoverView.h"
#include "Quenlark/ui/QuenlarkApp.h"
#include "Quenlark/ui/SettingsWindow.h"
#include "Quenlark/ui/StatusNotifierItem.h"
#include "Quenlark/ui/TrayIcon.h"
#include "integration/tray/TrayFixture.h"
#include "support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMenu>
#include <QMutex>
#include <QThread>
#include <QPointer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <atomic>
#include <limits>

using namespace quenlark;
using namespace quenlark::test;

namespace {

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// The desktop's side of the tray, as Plasma and GNOME's extension are: a
// StatusNotifierWatcher with a host, on a bus connection of its own, that
// answers in a thread of its own as another process would, also while the
// application's thread waits for it. It keeps the items that registered and
// calls them as a host does.
class Desktop : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // Qt keeps connections by name for the whole process, and connecting again under a known name
    // gives back the existing one. The running number makes them desktop-1, desktop-2 and so on,
    // so a second Desktop gets a fresh connection.
    static inline int connections = 0;

    // With `withHost` false the watcher is on the bus but reports no host until addHost() is
    // called.
    explicit Desktop(bool withHost = true)
        : m_name(QStringLiteral("desktop-%1").arg(++connections))
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name))
        , m_withHost(withHost)
    {
        // The object is exported before the service name is taken below, so whoever notices the
        // name already finds something to call. The flags publish the public slot as a D-Bus
        // method and the Q_PROPERTY entries as D-Bus properties.
        m_bus.registerObject(StatusNotifierItem::watcherPath, this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        // QtDBus runs a call to an exported object in the thread that object lives in. Moving it
        // here lets the watcher answer even while the test's thread is blocked in a call to it.
        moveToThread(&m_thread);
        m_thread.start();
        // Taken last, since the appearance of this name is what an application already running
        // reacts to; by now the thread that serves the calls has been started.
        m_bus.registerService(StatusNotifierItem::watcherService);
    }
    ~Desktop() override
    {
        // Unexporting comes first so that no new call is directed at an object being destroyed.
        // The thread must then have ended before its QThread member is destroyed, because Qt
        // aborts on destroying a running one.
        leave();
        m_thread.quit();
        m_thread.wait();
    }

    // The desktop's tray goes away, as when the shell restarts or its
    // extension is turned off.
    void leave()
    {
        if (!m_bus.isConnected())
            return;
        m_bus.unregisterObject(StatusNotifierItem::watcherPath);
        // Removes the name from Qt's list. The connection itself closes, and gives up the watcher
        // service, when the last QDBusConnection on it goes, which is m_bus at the end of
        // destruction.
        QDBusConnection::disconnectFromBus(m_name);
    }

    bool hostRegistered() const { return m_withHost; }
    // Returns a copy made under the lock, because the list grows in the desktop's thread while the
    // test reads it from its own.
    QStringList items() const
    {
        const QMutexLocker lock(&m_lock);
        return m_items;
    }
    // A host joins the watcher, as when the shell's tray starts after it.
    void addHost()
    {
        // Set before the signal goes out, so that an application that reads
        // IsStatusNotifierHostRegistered on hearing the signal gets true. The class declares no
        // such signal, so the message is built by hand.
        m_withHost = true;
        m_bus.send(QDBusMessage::createSignal(StatusNotifierItem::watcherPath, StatusNotifierItem::watcherService,
                                              QStringLiteral("StatusNotifierHostRegistered")));
    }
    int protocolVersion() const { return 0; }
    QDBusConnection &bus() { return m_bus; }

    // The one item registered, once it has.
    std::optional<QString> awaitItem()
    {
        // The wait runs the event loop, which the application in this same thread needs in order
        // to register at all. A timeout gives nullopt, which the tests assert on.
        if (!waitUntil([&] { return !items().isEmpty(); }))
            return std::nullopt;
        return items().last();
    }

    // Calls `method` of the item's `interface` at `path` as a host does; the
    // reply, once it came.
    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
    {
        // Addresses the first item registered. Before any registration value(0) is an empty name,
        // so awaitItem() has to succeed first.
        QDBusMessage message = QDBusMessage::createMethodCall(items().value(0), path, interface, method);
        message.setArguments(arguments);
        // The callee lives in the test's own thread, so a blocking call would wait for an answer
        // that this thread could never give. The call is sent asynchronously and the event loop
        // runs until the reply is in; on a timeout the reply returned has the type InvalidMessage.
        QDBusPendingCallWatcher pending(m_bus.asyncCall(message));
        waitUntil([&] { return pending.isFinished(); });
        return pending.reply();
    }
    QDBusMessage callItem(const QString &method, const QVariantList &arguments = {})
    {
        return call(StatusNotifierItem::itemPath, itemInterface, method, arguments);
    }
    QDBusMessage callMenu(const QString &method, const QVariantList &arguments = {})
    {
        return call(StatusNotifierItem::menuPath, menuInterface, method, arguments);
    }
    QVariantMap properties(const QString &path, const QString &interface)
    {
        // Reads the properties through the standard D-Bus Properties interface, with the wanted
        // interface as the argument. A reply without arguments, as after a timeout, becomes an
        // empty map, so the callers' comparisons fail instead of the read.
        const QDBusMessage reply =
            call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"), {interface});
        return reply.arguments().isEmpty() ? QVariantMap() : qdbus_cast<QVariantMap>(reply.arguments().first());
    }

public slots:
    // Called over the bus, so it runs in the desktop's thread and takes the lock. The slot's name
    // is the D-Bus method name, and the string is kept as received because call() uses it as the
    // destination.
    void RegisterStatusNotifierItem(const QString &service)
    {
        {
            const QMutexLocker lock(&m_lock);
            m_items.append(service);
        }
    }

private:
    QString m_name;
    // Must stay declared after m_name: members are initialised in declaration order, and the
    // connection is opened under that name.
    QDBusConnection m_bus;
    // Atomic because addHost() writes it from the test's thread while property reads arrive in the
    // desktop's thread.
    std::atomic<bool> m_withHost;
    mutable QMutex m_lock;
    QStringList m_items;
    QThread m_thread;
};

// Counts a signal of the bus.
class SignalCounter : public QObject {
    Q_OBJECT
public:
    // Changes only while the test's event loop runs, since the signal is delivered to the thread
    // this object lives in. A test therefore has to wait before it reads the count.
    int seen = 0;
public slots:
    void count() { ++seen; }
};

// One entry of a dbusmenu layout as a host reads it.
struct MenuEntry {
    // The fields follow the wire order of one entry, (ia{sv}av): id, property map, then the
    // children.
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

// Reads one (ia{sv}av) structure and calls itself for each child, which arrives wrapped in a
// variant. The argument is const on purpose: QDBusArgument's const beginStructure() and
// beginArray() read, while the non-const ones of the same names start writing.
MenuEntry menuEntry(const QDBusArgument &argument)
{
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children.append(menuEntry(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

// The application with the desktop's StatusNotifierItem side, and an XEmbed
// tray where a test starts one.
class StatusNotifierTest : public TrayFixture {
protected:
    void TearDown() override
    {
        // The application goes before the desktop. In the other order it would see the watcher
        // vanish and move its icon or open its popover in the middle of the teardown.
        app.reset();
        desktop.reset();
        TrayFixture::TearDown();
    }

    std::unique_ptr<Desktop> desktop;
};

// Names this process as the desktop's shell, whose watcher and host the item
// asks the bus about, for the scope.
class ProcessName {
public:
    // PR_SET_NAME names the calling thread, and the main thread's name is the one shown for the
    // process, so this belongs on the main thread. Linux keeps 15 characters; "plasmashell" and
    // "gnome-shell" have 11 each and fit whole.
    explicit ProcessName(const char *name)
    {
        prctl(PR_GET_NAME, m_saved);
        prctl(PR_SET_NAME, name);
    }
    ~ProcessName() { prctl(PR_SET_NAME, m_saved); }

private:
    // The kernel writes at most 16 bytes, terminator included, so the last byte stays zero.
    char m_saved[17] = {};
};

TEST_F(StatusNotifierTest, TheHostsWheelStepsTheVolumeInItsOwnUnitsAndItsMiddleClickPlaysOrPauses)
{
    struct Scroll {
        int delta;
        const char *orientation;
    };
    struct Case {
        const char *shell;
        QList<Scroll> scrolls;
    };
    // 0.07 is the step of 7 percent that startControllingDen() stores before the application
    // starts.
    const RemoteCommand up = RemoteCommand::adjustVolume(0.07);
    const RemoteCommand down = RemoteCommand::adjustVolume(-0.07);
    // Plasma sends Qt's angle, 120 a notch, up positive, and a touchpad's
    // parts of a notch; GNOME Shell sends whole notches, down positive. Any
    // program may call: a turn past ten notches counts as ten.
    constexpr int most = std::numeric_limits<int>::max();
    // The smallest int has no positive counterpart in an int, so this turn also covers the case
    // where a downward-positive delta cannot simply be negated.
    constexpr int least = std::numeric_limits<int>::min();
    // For Plasma, 120 is one step up, 240 two, -120 one down, the horizontal turn none, and 60 and
    // 60 together one up. For GNOME, -1 is one step up, 2 is two down and -3 horizontal is none.
    // The last turn in each list is cut to ten steps up. "Vertical" and "vertical" have to count
    // alike.
    for (const Case &c : {Case{"plasmashell", {{120, "Vertical"}, {240, "vertical"}, {-120, "vertical"},
                                               {120, "Horizontal"}, {60, "vertical"}, {60, "vertical"},
                                               {most, "vertical"}}},
                          Case{"gnome-shell", {{-1, "vertical"}, {2, "vertical"}, {-3, "horizontal"},
                                               {least, "vertical"}}}}) {
        SCOPED_TRACE(c.shell);
        // Set before the Desktop appears, so the item finds the right shell name whenever it asks
        // who owns the watcher.
        const ProcessName shell(c.shell);
        desktop = std::make_unique<Desktop>();
        // Den is paired once, in the first round. In the second the same running application has
        // to find the new watcher and switch to the other shell's units.
        if (!app)
            startControllingDen();
        ASSERT_TRUE(desktop->awaitItem()) << "the item never registered";
        // Den keeps its commands across the rounds, so the comparison below starts from this
        // count.
        const qsizetype before = den.commands().size();
        for (const Scroll &scroll : c.scrolls)
            EXPECT_EQ(desktop->callItem(QStringLiteral("Scroll"), {scroll.delta, QString::fromLatin1(scroll.orientation)})
                          .type(),
                      QDBusMessage::ReplyMessage);
        desktop->callItem(QStringLiteral("SecondaryActivate"), {0, 0});
        QList<RemoteCommand> expected = QLatin1String(c.shell) == QLatin1String("plasmashell")
                                            ? QList<RemoteCommand>{up, up, up, down, up}
                                            : QList<RemoteCommand>{up, down, down};
        // The ten steps come from the clamped last turn and the play/pause from the middle click,
        // which makes 16 commands for Plasma and 14 for GNOME.
        expected << QList<RemoteCommand>(10, up) << RemoteCommand::togglePlayPause();
        // The wait accepts more commands than expected, so a surplus does not run into the
        // timeout; the exact comparison on the next line is what catches it.
        EXPECT_TRUE(waitUntil([&] { return den.commands().size() - before >= expected.size(); }));
        EXPECT_EQ(den.commands().mid(before), expected) << "a step per notch, up louder, then play/pause";
        EXPECT_FALSE(popover()->isVisible()) << "neither opens the popover";
        EXPECT_EQ(xembedIcon(), nullptr) << "the host shows the icon, not an XEmbed tray";
        // With the watcher gone and no XEmbed tray started, the application has no place for an
        // icon. The popover that opens now must be hidden again in the next round, where the check
        // above runs once more.
        desktop.reset();
        ASSERT_TRUE(waitUntil([&] { return popover()->isVisible(); }))
            << "without any tray the popover opens as a window";
    }
}

TEST_F(StatusNotifierTest, TheHostsClickOpensThePopoverAndTheNextClosesItAndItsMenuCallOpensTheMenu)
{
    desktop = std::make_unique<Desktop>();
    app = std::make_unique<QuenlarkApp>();
    app->start();
    ASSERT_TRUE(desktop->awaitItem()) << "the item never registered";
    PopoverView *popover = this->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(popover->isVisible()) << "the popover waits for a click";
    desktop->callItem(QStringLiteral("Activate"), {10, 10});
    ASSERT_TRUE(waitUntil([&] { return popover->isVisible(); }));
    // The Popup flag tells the popover opened by a click from the plain window that appears when
    // there is no tray.
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    desktop->callItem(QStringLiteral("Activate"), {10, 10});
    EXPECT_TRUE(waitUntil([&] { return !popover->isVisible(); }));

    // A host that draws no menu of its own asks for ours where it was clicked.
    desktop->callItem(QStringLiteral("ContextMenu"), {40, 30});
    QMenu *menu = trayMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    // One pixel in from 40, 30 both ways, so a menu whose top left corner lies at the given point
    // contains it.
    EXPECT_TRUE(menu->geometry().contains(QPoint(41, 31))) << "at the point the host gave";
    EXPECT_FALSE(popover->isVisible());
    menu->hide();
}

// The menu as a host draws it and clicks it, over com.canonical.dbusmenu.
TEST_F(StatusNotifierTest, TheMenuOnTheBusHoldsSettingsTheModesAndQuitAndAClickTriggersThem)
{
    desktop = std::make_unique<Desktop>();
    // Stored before the application is constructed, so that it starts as a controller and the
    // layout read below has that radio entry set.
    ASSERT_TRUE(defaults->setString(AppSettings::appModeKey, AppModes::rawValue(AppMode::controller)).ok());
    app = std::make_unique<QuenlarkApp>();
    app->start();
    ASSERT_TRUE(desktop->awaitItem()) << "the item never registered";
    const QVariantMap item = desktop->properties(StatusNotifierItem::itemPath, itemInterface);
    ASSERT_EQ(item.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path(), StatusNotifierItem::menuPath);

    // The arguments ask for the children of entry 0, the root, to any depth (-1) and with no
    // filter on the property names.
    const QDBusMessage reply = desktop->callMenu(QStringLiteral("GetLayout"), {0, -1, QStringList()});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_EQ(reply.signature(), QStringLiteral("u(ia{sv}av)"));
    // Argument 0 is the layout's revision; the root entry is argument 1.
    const MenuEntry root = menuEntry(reply.arguments().at(1).value<QDBusArgument>());
    QStringList shown;
    // Remembers the id under each label, because the clicks below address entries by id.
    // Separators are skipped before this, having no label to look up.
    QMap<QString, int> ids;
    for (const MenuEntry &entry : root.children) {
        if (entry.properties.value(QStringLiteral("type")) == QStringLiteral("separator")) {
            shown << QStringLiteral("—");
            continue;
        }
        const QString label = entry.properties.value(QStringLiteral("label")).toString();
        ids.insert(label, entry.id);
        shown << label
                + (entry.properties.contains(QStringLiteral("toggle-type"))
                       ? QStringLiteral(" (%1 %2)")
                             .arg(entry.properties.value(QStringLiteral("toggle-type")).toString())
                             .arg(entry.properties.value(QStringLiteral("toggle-state")).toInt())
                       : QString());
    }
    EXPECT_EQ(shown, (QStringList{"Settings…", "—", "Controller (radio 1)", "Receiver (radio 0)", "Both (radio 0)",
                                  "—", "Quit"}));

    // Quit would end the test's own event loop: the action is watched instead.
    QAction *quit = nullptr;
    ASSERT_NE(trayMenu(), nullptr);
    for (QAction *action : trayMenu()->actions())
        if (action->text() == QLatin1String("Quit"))
            quit = action;
    ASSERT_NE(quit, nullptr);
    // Drops the connections from this action to qApp and leaves its others alone, so the click
    // still travels the whole way from the bus to the action.
    QObject::disconnect(quit, &QAction::triggered, qApp, nullptr);
    int quits = 0;
    QObject::connect(quit, &QAction::triggered, [&] { ++quits; });

    SettingsWindow *settings = settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_FALSE(settings->isVisible());
    SignalCounter updates;
    // Connected before the first click, since a signal sent earlier would be missed. It goes
    // through the desktop's own connection and listens to the registered service alone.
    ASSERT_TRUE(desktop->bus().connect(desktop->items().first(), StatusNotifierItem::menuPath, menuInterface,
                                       QStringLiteral("ItemsPropertiesUpdated"), &updates, SLOT(count())));

    // Each event carries the entry's id, the event type, a variant of data and a timestamp. The
    // ids were read before the first click, so they must still hold after the mode has changed.
    for (const QString &label : {QStringLiteral("Receiver"), QStringLiteral("Settings…"), QStringLiteral("Quit")}) {
        const QDBusMessage clicked = desktop->callMenu(
            QStringLiteral("Event"), {ids.value(label), QStringLiteral("clicked"),
                                      QVariant::fromValue(QDBusVariant(0)), 0u});
        EXPECT_EQ(clicked.type(), QDBusMessage::ReplyMessage) << label.toStdString();
    }
    // A reply to Event shows that the call was accepted, not that its effect is done, so the
    // stored mode, the window and the quit count are each waited for.
    EXPECT_TRUE(waitUntil([&] { return storedMode() == AppModes::rawValue(AppMode::receiver); }));
    EXPECT_TRUE(waitUntil([&] { return settings->isVisible(); })) << "Settings… opens the settings window";
    const auto *tabs = settings->findChild<QTabWidget *>();
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("General"));
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
    // The host hears that the radio choices changed and reads them again.
    EXPECT_TRUE(waitUntil([&] { return updates.seen > 0; }));
    // Asks for two entries and one property by name, as a host does after an update instead of
    // fetching the whole layout again.
    const QDBusMessage states =
        desktop->callMenu(QStringLiteral("GetGroupProperties"),
                          {QVariant::fromValue(QList<int>{ids.value("Controller"), ids.value("Receiver")}),
                           QStringList{QStringLiteral("toggle-state")}});
    ASSERT_EQ(states.signature(), QStringLiteral("a(ia{sv})"));
    QMap<int, int> toggled;
    // The reply is an array of (id, properties) structures without children, so menuEntry() does
    // not fit and the fields are read here. Const again selects the reading overloads.
    const QDBusArgument groups = states.arguments().first().value<QDBusArgument>();
    groups.beginArray();
    while (!groups.atEnd()) {
        MenuEntry entry;
        groups.beginStructure();
        groups >> entry.id >> entry.properties;
        groups.endStructure();
        toggled.insert(entry.id, entry.properties.value(QStringLiteral("toggle-state")).toInt());
    }
    groups.endArray();
    EXPECT_EQ(toggled, (QMap<int, int>{{ids.value("Controller"), 0}, {ids.value("Receiver"), 1}}));

    EXPECT_EQ(desktop->callMenu(QStringLiteral("Event"), {9999, QStringLiteral("clicked"),
                                                          QVariant::fromValue(QDBusVariant(0)), 0u})
                  .type(),
              QDBusMessage::ErrorMessage)
        << "an item the menu does not have";
}

// One icon at a time: in the StatusNotifierItem host while a watcher with a
// host is there, else in the XEmbed tray, moving as the watcher comes and goes.
TEST_F(StatusNotifierTest, TheIconMovesToTheXEmbedTrayWhenTheWatcherGoesAndBackWhenOneComes)
{
    // Asked before any watcher is there, Qt keeps its own icon on XEmbed in
    // this process, as in a session whose tray came after the application.
    ASSERT_TRUE(startTrayHost());
    // Both kinds of tray are present from here on, so the checks below show that the
    // StatusNotifierItem host takes precedence.
    desktop = std::make_unique<Desktop>();
    app = std::make_unique<QuenlarkApp>();
    app->start();
    ASSERT_TRUE(desktop->awaitItem()) << "the item never registered";
    EXPECT_EQ(xembedIcon(), nullptr) << "the host shows the icon, and the XEmbed tray does not as well";

    desktop.reset();
    ASSERT_TRUE(waitUntil([&] { return xembedIcon() != nullptr; })) << "no icon once the watcher went";
    // Being visible is only the icon's own state; a valid place shows that the tray has really
    // embedded it.
    EXPECT_TRUE(placedIcon().isValid()) << "the XEmbed tray never placed the icon";
    EXPECT_FALSE(popover()->isVisible()) << "a tray is there, so the popover waits for a click";

    desktop = std::make_unique<Desktop>(false);
    // Nothing is expected to happen, so there is no condition to wait for. The loop runs for a
    // fixed time to give a wrong registration the chance to arrive.
    runEventsFor(300ms);
    EXPECT_TRUE(desktop->items().isEmpty()) << "a watcher without a host shows nothing";
    EXPECT_NE(xembedIcon(), nullptr);
    desktop->addHost();
    ASSERT_TRUE(desktop->awaitItem()) << "the item registers once the watcher has a host";
    EXPECT_TRUE(waitUntil([&] { return xembedIcon() == nullptr; }));
}

// The item itself as a host reads it: its properties, its interfaces, and a
// new icon or tooltip announced once.
TEST_F(StatusNotifierTest, TheHostReadsTheItemAndIsToldOfANewIconOrTooltipOnce)
{
    desktop = std::make_unique<Desktop>();
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"));
    // Built directly on the process's default session connection, without the application around
    // it. The menu is declared earlier and so outlives the item that is given it.
    StatusNotifierItem item(QDBusConnection::sessionBus(), menu);
    item.setIcon(TrayIcon::themeName, TrayIcon::drawing(TrayIcon::assumedPanel));
    item.setToolTip(QStringLiteral("Quenlark"));
    const std::optional<QString> service = desktop->awaitItem();
    ASSERT_TRUE(service) << "the item never registered";
    // In a process with id 4242 the name has to start with "org.kde.StatusNotifierItem-4242-";
    // what follows the last dash is left open.
    EXPECT_TRUE(service->startsWith(QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid())))
        << service->toStdString();

    struct Pixmap {
        int width = 0;
        int height = 0;
        QByteArray argb;
    };
    // Unpacks IconPixmap, an array of (width, height, bytes) structures with one element per size
    // offered.
    const auto pixmapsOf = [](const QVariantMap &properties) {
        QList<Pixmap> pixmaps;
        const QDBusArgument argument = properties.value(QStringLiteral("IconPixmap")).value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            Pixmap pixmap;
            argument.beginStructure();
            argument >> pixmap.width >> pixmap.height >> pixmap.argb;
            argument.endStructure();
            pixmaps.append(pixmap);
        }
        argument.endArray();
        return pixmaps;
    };
    const QVariantMap shown = desktop->properties(StatusNotifierItem::itemPath, itemInterface);
    EXPECT_EQ(shown.value(QStringLiteral("Id")).toString(), QStringLiteral("org.quenlark.Quenlark"));
    EXPECT_EQ(shown.value(QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
    EXPECT_EQ(shown.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(shown.value(QStringLiteral("IconName")).toString(), TrayIcon::themeName);
    EXPECT_FALSE(shown.value(QStringLiteral("ItemIsMenu")).toBool()) << "a click activates, the menu is a right click";
    const QList<Pixmap> light = pixmapsOf(shown);
    ASSERT_FALSE(light.isEmpty());
    // Four bytes a pixel with no row padding: a 22 by 22 image has to hold 1936 bytes.
    for (const Pixmap &pixmap : light)
        EXPECT_EQ(pixmap.argb.size(), pixmap.width * pixmap.height * 4);

    SignalCounter icons;
    SignalCounter tips;
    QDBusConnection &bus = desktop->bus();
    ASSERT_TRUE(bus.connect(*service, StatusNotifierItem::itemPath, itemInterface, QStringLiteral("NewIcon"), &icons,
                            SLOT(count())));
    ASSERT_TRUE(bus.connect(*service, StatusNotifierItem::itemPath, itemInterface, QStringLiteral("NewToolTip"),
                            &tips, SLOT(count())));
    // The first icon differs from the one already set and the second repeats it; the first tooltip
    // repeats the present text and the second changes it. That makes one announcement of each.
    item.setIcon(TrayIcon::themeName, TrayIcon::drawing(Qt::white));
    item.setIcon(TrayIcon::themeName, TrayIcon::drawing(Qt::white));
    item.setToolTip(QStringLiteral("Quenlark"));
    item.setToolTip(QStringLiteral("Quenlark: Den"));
    ASSERT_TRUE(waitUntil([&] { return icons.seen > 0 && tips.seen > 0; }));
    // The wait above ends at the first signal of each kind; the extra time lets a second one
    // arrive and spoil the counts.
    runEventsFor(300ms);
    EXPECT_EQ(icons.seen, 1) << "the same icon again is no news";
    EXPECT_EQ(tips.seen, 1);
    const QVariantMap redrawn = desktop->properties(StatusNotifierItem::itemPath, itemInterface);
    const QList<Pixmap> dark = pixmapsOf(redrawn);
    ASSERT_EQ(dark.size(), light.size());
    EXPECT_NE(dark.first().argb, light.first().argb) << "drawn for a light panel now";
    const QDBusArgument tip = redrawn.value(QStringLiteral("ToolTip")).value<QDBusArgument>();
    ASSERT_EQ(tip.currentSignature(), QStringLiteral("(sa(iiay)ss)"));
    QString tipIcon;
    QString tipTitle;
    tip.beginStructure();
    tip >> tipIcon;
    // The fields must be taken in wire order. Opening and closing the pixmap array steps over it
    // without reading its contents, which brings the title next.
    tip.beginArray();
    tip.endArray();
    tip >> tipTitle;
    tip.endStructure();
    EXPECT_EQ(tipTitle, QStringLiteral("Quenlark: Den"));

    struct Introspected {
        QString path;
        QStringList holds;
    };
    // The fragments are compared as plain text, so tag and attribute order count. The property is
    // left open after its type because more attributes may follow, and NewIcon closes at once
    // because it has no arguments.
    for (const Introspected &c :
         {Introspected{StatusNotifierItem::itemPath,
                       {"<interface name=\"org.kde.StatusNotifierItem\">", "<method name=\"Scroll\">",
                        "<property name=\"IconPixmap\" type=\"a(iiay)\"", "<signal name=\"NewIcon\"/>"}},
          Introspected{StatusNotifierItem::menuPath,
                       {"<interface name=\"com.canonical.dbusmenu\">", "<method name=\"GetLayout\">",
                        "<signal name=\"LayoutUpdated\">"}}}) {
        SCOPED_TRACE(c.path.toStdString());
        const QDBusMessage reply = desktop->call(c.path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                 QStringLiteral("Introspect"));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        const QString xml = reply.arguments().value(0).toString();
        for (const QString &part : c.holds)
            EXPECT_TRUE(xml.contains(part)) << part.toStdString();
    }
}

} // namespace

#include "StatusNotifierTest.moc"
