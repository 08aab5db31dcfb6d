#include "Quenlark/AppMode.h"
#include "Quenlark/AppModel.h"
#include "Quenlark/AppSettings.h"
#include "Quenlark/ControllerModel.h"
#include "Quenlark/UserDefaults.h"
#include "Quenlark/ui/PopoverView.h"
#include "Quenlark/ui/QuenlarkApp.h"
#include "Quenlark/ui/StatusNotifierItem.h"
#include "Quenlark/ui/TrayIcon.h"
#include "models/ControllerHarness.h"
#include "support/SecretServiceSandbox.h"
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

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <atomic>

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
    static inline int connections = 0;

    explicit Desktop(bool withHost = true)
        : m_name(QStringLiteral("desktop-%1").arg(++connections))
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name))
        , m_withHost(withHost)
    {
        m_bus.registerObject(StatusNotifierItem::watcherPath, this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        moveToThread(&m_thread);
        m_thread.start();
        m_bus.registerService(StatusNotifierItem::watcherService);
    }
    ~Desktop() override
    {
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
        QDBusConnection::disconnectFromBus(m_name);
    }

    bool hostRegistered() const { return m_withHost; }
    QStringList items() const
    {
        const QMutexLocker lock(&m_lock);
        return m_items;
    }
    // A host joins the watcher, as when the shell's tray starts after it.
    void addHost()
    {
        m_withHost = true;
        m_bus.send(QDBusMessage::createSignal(StatusNotifierItem::watcherPath, StatusNotifierItem::watcherService,
                                              QStringLiteral("StatusNotifierHostRegistered")));
    }
    int protocolVersion() const { return 0; }
    QDBusConnection &bus() { return m_bus; }

    // The one item registered, once it has.
    std::optional<QString> awaitItem()
    {
        if (!waitUntil([&] { return !items().isEmpty(); }))
            return std::nullopt;
        return items().last();
    }

    // Calls `method` of the item's `interface` at `path` as a host does; the
    // reply, once it came.
    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(items().value(0), path, interface, method);
        message.setArguments(arguments);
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
        const QDBusMessage reply =
            call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"), {interface});
        return reply.arguments().isEmpty() ? QVariantMap() : qdbus_cast<QVariantMap>(reply.arguments().first());
    }

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        {
            const QMutexLocker lock(&m_lock);
            m_items.append(service);
        }
    }

private:
    QString m_name;
    QDBusConnection m_bus;
    std::atomic<bool> m_withHost;
    mutable QMutex m_lock;
    QStringList m_items;
    QThread m_thread;
};

// Counts a signal of the bus.
class SignalCounter : public QObject {
    Q_OBJECT
public:
    int seen = 0;
public slots:
    void count() { ++seen; }
};

// One entry of a dbusmenu layout as a host reads it.
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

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

// The application as launched, on the test's own X server and session bus;
// the bus has no Secret Service, so the key stores find nothing.
class StatusNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUENLARK_RESOURCES_DIR"))
            qputenv("QUENLARK_RESOURCES_DIR", QUENLARK_BUILD_RESOURCES);
        QString why;
        secrets = SecretServiceSandbox::start(&why);
        ASSERT_TRUE(secrets) << why.toStdString();
        secrets->stopKeyring();
    }

    void TearDown() override
    {
        desktop.reset();
    }

    std::unique_ptr<SecretServiceSandbox> secrets;
    std::unique_ptr<Desktop> desktop;
};

// The item itself as a host reads it: its properties, its interfaces, and a
// new icon or tooltip announced once.
TEST_F(StatusNotifierTest, TheHostReadsTheItemAndIsToldOfANewIconOrTooltipOnce)
{
    desktop = std::make_unique<Desktop>();
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"));
    StatusNotifierItem item(QDBusConnection::sessionBus(), menu);
    item.setIcon(TrayIcon::themeName, TrayIcon::drawing(TrayIcon::assumedPanel));
    item.setToolTip(QStringLiteral("Quenlark"));
    const std::optional<QString> service = desktop->awaitItem();
    ASSERT_TRUE(service) << "the item never registered";
    EXPECT_TRUE(service->startsWith(QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid())))
        << service->toStdString();

    struct Pixmap {
        int width = 0;
        int height = 0;
        QByteArray argb;
    };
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
    for (const Pixmap &pixmap : light)
        EXPECT_EQ(pixmap.argb.size(), pixmap.width * pixmap.height * 4);

    SignalCounter icons;
    SignalCounter tips;
    QDBusConnection &bus = desktop->bus();
    ASSERT_TRUE(bus.connect(*service, StatusNotifierItem::itemPath, itemInterface, QStringLiteral("NewIcon"), &icons,
                            SLOT(count())));
    ASSERT_TRUE(bus.connect(*service, StatusNotifierItem::itemPath, itemInterface, QStringLiteral("NewToolTip"),
                            &tips, SLOT(count())));
    item.setIcon(TrayIcon::themeName, TrayIcon::drawing(Qt::white));
    item.setIcon(TrayIcon::themeName, TrayIcon::drawing(Qt::white));
    item.setToolTip(QStringLiteral("Quenlark"));
    item.setToolTip(QStringLiteral("Quenlark: Den"));
    ASSERT_TRUE(waitUntil([&] { return icons.seen > 0 && tips.seen > 0; }));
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
    tip.beginArray();
    tip.endArray();
    tip >> tipTitle;
    tip.endStructure();
    EXPECT_EQ(tipTitle, QStringLiteral("Quenlark: Den"));

    struct Introspected {
        QString path;
        QStringList holds;
    };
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
