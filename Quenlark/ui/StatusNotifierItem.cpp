/*
 * Publishes a tray icon on the session bus as an org.kde.StatusNotifierItem. The constructor
 * exports the item through an adaptor, exports its menu, and follows the owner of the watcher
 * service. When a watcher appears, the item learns its scroll units, asks whether a host is
 * registered and, if so, registers itself; m_host records how far this has got. Calls from a host
 * reach the adaptor, which turns them into signals of the item, while setIcon and setToolTip
 * announce changes the other way. The calls to the watcher are asynchronous and end in setHost.
 */
#include "Quenlark/ui/StatusNotifierItem.h"

#include "Quenlark/AppIdentifier.h"
#include "Quenlark/ui/DBusMenuExporter.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QImage>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>

// In a named namespace, as QtDBus finds the types of a property by their names.
namespace quenlark::sni {

// The order of the fields is the order on the bus; both stream operators below must keep it.
struct ToolTip { // (sa(iiay)ss)
    QString iconName;
    QList<StatusNotifierItem::Pixmap> pixmaps;
    QString title;
    QString text;
};

} // namespace quenlark::sni

Q_DECLARE_METATYPE(quenlark::StatusNotifierItem::Pixmap)
Q_DECLARE_METATYPE(quenlark::sni::ToolTip)

namespace quenlark {

// Found by argument-dependent lookup, so in the namespace of the item.
static QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierItem::Pixmap &pixmap)
{
    // The structure brackets make this one (iiay) value instead of three loose arguments.
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

// Registering the type with QtDBus takes both directions, so a reader is needed beside the writer.
// It reads the fields in the order they are written.
static const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierItem::Pixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

namespace sni {

QDBusArgument &operator<<(QDBusArgument &argument, const ToolTip &tip)
{
    argument.beginStructure();
    // The list of pixmaps goes through the Pixmap operator above, element by element.
    argument << tip.iconName << tip.pixmaps << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ToolTip &tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

} // namespace sni

namespace {

using sni::ToolTip;

const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// A watcher that does not answer within this counts as none.
constexpr int watcherAnswerMs = 3000;
// The most one Scroll call turns the wheel by.
constexpr int maxNotchesPerScroll = 10;

void registerTypes()
{
    // The initializer of a local static runs once per process, so each item can call this without
    // registering again.
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierItem::Pixmap>();
        qDBusRegisterMetaType<QList<StatusNotifierItem::Pixmap>>();
        qDBusRegisterMetaType<ToolTip>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Turns an icon into the raw images a host can draw, one for each size the icon offers. An icon
// that lists no sizes, such as a scalable one, is drawn at four fixed sizes. Sizes that give no
// image are left out, so a null icon gives an empty list.
QList<StatusNotifierItem::Pixmap> pixmapsOf(const QIcon &icon)
{
    QList<StatusNotifierItem::Pixmap> pixmaps;
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48)};
    for (const QSize &size : sizes) {
        // The ratio 1.0 keeps the image from growing beyond the size asked for. It may still be
        // smaller, so the width and height below are read from the image.
        const QImage image = icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        StatusNotifierItem::Pixmap pixmap{image.width(), image.height(), {}};
        // Four bytes a pixel: a 22 × 22 image takes 1936 bytes.
        pixmap.argb.reserve(image.width() * image.height() * 4);
        for (int y = 0; y < image.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            // Alpha, red, green and blue are appended one byte at a time, so the order on the bus
            // does not depend on the byte order of the machine: the pixel 0x80FF0010 becomes 80 FF
            // 00 10.
            for (int x = 0; x < image.width(); ++x)
                pixmap.argb.append(char(qAlpha(line[x]))).append(char(qRed(line[x])))
                    .append(char(qGreen(line[x]))).append(char(qBlue(line[x])));
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

bool samePixmaps(const QList<StatusNotifierItem::Pixmap> &a, const QList<StatusNotifierItem::Pixmap> &b)
{
    // Given both ends, std::equal also answers false for lists of different lengths.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return x.width == y.width && x.height == y.height && x.argb == y.argb;
    });
}

} // namespace

// org.kde.StatusNotifierItem as hosts call it, on the item's object.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_CLASSINFO("D-Bus Introspection", ""
    "  <interface name=\"org.kde.StatusNotifierItem\">\n"
    "    <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
    "    <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
    "    <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
    "    <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "    <property name=\"WindowId\" type=\"i\" access=\"read\"/>\n"
    "    <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
    "    <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "    <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
    "    <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
    "    <method name=\"ContextMenu\">\n"
    "      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
    "      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <method name=\"Activate\">\n"
    "      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
    "      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <method name=\"SecondaryActivate\">\n"
    "      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
    "      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <method name=\"Scroll\">\n"
    "      <arg name=\"delta\" type=\"i\" direction=\"in\"/>\n"
    "      <arg name=\"orientation\" type=\"s\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <signal name=\"NewTitle\"/>\n"
    "    <signal name=\"NewIcon\"/>\n"
    "    <signal name=\"NewToolTip\"/>\n"
    "    <signal name=\"NewStatus\">\n"
    "      <arg name=\"status\" type=\"s\"/>\n"
    "    </signal>\n"
    "  </interface>\n")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QList<quenlark::StatusNotifierItem::Pixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(quenlark::sni::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    // As a child of the item the adaptor is found by ExportAdaptors and deleted along with the
    // item.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem &item) : QDBusAbstractAdaptor(&item), m_item(item)
    {
        connect(&item, &StatusNotifierItem::iconChanged, this, &StatusNotifierItemAdaptor::NewIcon);
        connect(&item, &StatusNotifierItem::toolTipChanged, this, &StatusNotifierItemAdaptor::NewToolTip);
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return appIdentifier; }
    QString title() const { return m_item.title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return m_item.iconName(); }
    QList<StatusNotifierItem::Pixmap> iconPixmap() const { return m_item.iconPixmaps(); }
    // Only the title is filled in; the icon name, the pixmaps and the text stay empty.
    sni::ToolTip toolTip() const { return {QString(), {}, m_item.title(), QString()}; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(StatusNotifierItem::menuPath); }

public slots:
    void ContextMenu(int x, int y) { emit m_item.contextMenuRequested(QPoint(x, y)); }
    // Where the host says the click was is left aside: the pointer is on the icon.
    void Activate(int, int) { emit m_item.activated(); }
    void SecondaryActivate(int, int) { emit m_item.secondaryActivated(); }
    void Scroll(int delta, const QString &orientation)
    {
        // An angle of 0, from a horizontal turn or a delta of 0, sends no signal.
        if (const int angle = m_item.angleOf(delta, orientation))
            emit m_item.wheeled(angle);
    }

signals:
    void NewTitle();
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusNotifierItem &m_item;
};

// Exports the item and its menu, then starts to follow the watcher. Without a connection it
// returns early, with only the title and the service name set.
StatusNotifierItem::StatusNotifierItem(QDBusConnection connection, QMenu &menu, QObject *parent)
    : QObject(parent), m_connection(std::move(connection)), m_title(QCoreApplication::applicationName())
{
    registerTypes();
    // Counts the items of this process, so that two of them do not claim the same name: in process
    // 4321 they end in -4321-1 and -4321-2.
    static std::atomic<int> made{0};
    m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++made);
    // Without a session bus there is no host, and a call on a connection
    // whose bus has gone aborts inside libdbus.
    if (!m_connection.isConnected())
        return;
    // Made before registerObject, which exports the adaptors it finds on the object.
    new StatusNotifierItemAdaptor(*this);
    m_connection.registerService(m_service);
    m_connection.registerObject(itemPath, this, QDBusConnection::ExportAdaptors);
    m_menu = std::make_unique<DBusMenuExporter>(m_connection, menuPath, menu);

    // Reports the watcher starting, stopping or being replaced; the new owner is empty when the
    // service has gone.
    m_watcher = std::make_unique<QDBusServiceWatcher>(watcherService, m_connection,
                                                      QDBusServiceWatcher::WatchForOwnerChange);
    connect(m_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) { watcherOwnerChanged(owner); });
    // A host that comes or goes while the watcher stays.
    for (const char *signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        m_connection.connect(watcherService, watcherPath, watcherInterface, QLatin1String(signal), this,
                             SLOT(askWatcher()));
    // The service watcher reports changes only, so a watcher that is already running has to be
    // asked for. Asking after the signal is connected leaves no gap in which a new one could be
    // missed.
    const QDBusReply<QString> owner = m_connection.interface()->serviceOwner(watcherService);
    if (owner.isValid())
        watcherOwnerChanged(owner.value());
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (!m_connection.isConnected())
        return;
    // Reset by hand, because members are destroyed only after this body, when the service name
    // would already have been given up.
    m_menu.reset();
    m_connection.unregisterObject(itemPath);
    m_connection.unregisterService(m_service);
}

// Announces a change only if the theme name or the pixels differ. QIcon has no comparison of its
// own, so the drawn images are compared.
void StatusNotifierItem::setIcon(const QString &themeName, const QIcon &pixmaps)
{
    QList<Pixmap> drawn = pixmapsOf(pixmaps);
    if (themeName == m_iconName && samePixmaps(drawn, m_pixmaps))
        return;
    m_iconName = themeName;
    m_pixmaps = std::move(drawn);
    emit iconChanged();
}

void StatusNotifierItem::setToolTip(const QString &title)
{
    // The exchange stores the new title and returns the old one for the comparison. The title
    // starts as the application name, so setting that name first announces nothing.
    if (title == std::exchange(m_title, title))
        return;
    emit toolTipChanged();
}

// Converts a host's scroll delta to the angle of a Qt wheel event, where one notch is 120 and a
// turn away from the user is positive. Orientations other than vertical give 0.
int StatusNotifierItem::angleOf(int delta, const QString &orientation) const
{
    if (orientation.compare(QLatin1String("vertical"), Qt::CaseInsensitive) != 0)
        return 0;
    // Any program on the bus may call; a turn past what a flick of the wheel
    // gives is cut to that, so no call floods the receiver.
    constexpr int step = QWheelEvent::DefaultDeltasPerStep;
    // Here the delta counts notches, positive downwards: 3 becomes -360 and 50 is cut to 10,
    // giving -1200. Clamping comes before the negation and the product, so even the smallest int
    // does not overflow.
    if (m_scrollUnits == ScrollUnits::notchesDown)
        return -std::clamp(delta, -maxNotchesPerScroll, maxNotchesPerScroll) * step;
    // Here the delta is already an angle: 120 stays 120, and 5000 is cut to 1200.
    return std::clamp(delta, -maxNotchesPerScroll * step, maxNotchesPerScroll * step);
}

void StatusNotifierItem::watcherOwnerChanged(const QString &owner)
{
    if (owner.isEmpty()) {
        setHost(Host::absent);
        return;
    }
    // Asked anew for each owner, since another program may have taken over the watcher service.
    learnScrollUnits(owner);
    askWatcher();
}

// Asks the watcher whether a host is there and registers the item if so. It also runs as a slot
// when a host comes or goes, so a new host leads to a new registration.
void StatusNotifierItem::askWatcher()
{
    setHost(Host::asking);
    QDBusMessage ask = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    ask << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // The pending call is a child of the item: if the item is destroyed first, the answer is
    // dropped and the lambda does not run.
    auto *answer = new QDBusPendingCallWatcher(m_connection.asyncCall(ask, watcherAnswerMs), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, answer] {
        answer->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *answer;
        // An error and a timeout both make the reply invalid, and so count as no host.
        if (reply.isValid() && reply.value().variant().toBool())
            registerWithWatcher();
        else
            setHost(Host::absent);
    });
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath, watcherInterface,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    auto *answer = new QDBusPendingCallWatcher(m_connection.asyncCall(call, watcherAnswerMs), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, answer] {
        answer->deleteLater();
        // The host counts as present only once the watcher has accepted the registration.
        setHost(answer->isError() ? Host::absent : Host::present);
    });
}

// Finds out how the host counts a scroll from the name of the process that owns the watcher. Until
// the answer is in, and whenever a step fails, deltas are taken as angles.
void StatusNotifierItem::learnScrollUnits(const QString &owner)
{
    m_scrollUnits = ScrollUnits::angle;
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("GetConnectionUnixProcessID"));
    ask << owner;
    auto *answer = new QDBusPendingCallWatcher(m_connection.asyncCall(ask, watcherAnswerMs), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, answer] {
        answer->deleteLater();
        const QDBusPendingReply<uint> pid = *answer;
        if (!pid.isValid())
            return;
        // GNOME Shell runs the watcher and the host of its extension itself.
        QFile name(QStringLiteral("/proc/%1/comm").arg(pid.value()));
        // The kernel ends the name with a line break, which trimmed() removes before the
        // comparison.
        if (name.open(QIODevice::ReadOnly) && name.readLine(64).trimmed() == "gnome-shell")
            m_scrollUnits = ScrollUnits::notchesDown;
    });
}

// The state is stored before the signal goes out, and setting the same state again is silent. When
// askWatcher runs for an item that is present, listeners hear asking first and then the outcome.
void StatusNotifierItem::setHost(Host host)
{
    if (std::exchange(m_host, host) != host)
        emit hostChanged(host);
}

} // namespace quenlark

#include "StatusNotifierItem.moc"
