#include "receiver/RemoteServer.h"

#include "protocol/NetworkListener.h"
#include "protocol/ServiceAdvertiser.h"
#include "protocol/TLSConfig.h"
#include "receiver/AppIconProvider.h"
#include "receiver/ArtworkCache.h"
#include "receiver/ClientRegistry.h"
#include "receiver/DescriptorBudget.h"
#include "receiver/DescriptorLimit.h"
#include "receiver/ServerConnection.h"
#include "receiver/Snapshot.h"
#include "receiver/SystemChangeWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <tuple>

namespace quenlark {

// The part of the server that lives on its thread.
class RemoteServer::Worker : public QObject {
public:
    struct Settings {
        ExecutorFactory executorFactory;
        PairingKey key;
        QString serviceName;
        MacKind kind;
        Advertising advertising = Advertising::off;
        std::chrono::milliseconds pollInterval;
        IconLoader iconLoader;
        qint64 sendBound = 0;
        WatcherFactory watcherFactory;
        quint16 preferredPort = 0;
        // Called on the server's thread.
        std::function<void(const QString &)> watchingUnavailable;
        std::function<void(const QString &)> watchingAvailable;
        std::function<void(int)> controllersChanged;
        std::function<void(const QString &)> named;
    };

    explicit Worker(Settings settings) : m_settings(std::move(settings)) {}
    // Connections and caches go while the registry and executor they report to still exist.
    ~Worker() override
    {
        while (!children().isEmpty())
            delete children().first();
    }

    // `done` runs on this thread.
    void start(Completion<quint16> done);
    void stop();

private:
    // Who a reading goes to: the controllers named in its request, or
    // everybody connected.
    enum class Audience { named, everybody };
    // Whether it goes out when the state is the one broadcast last. Both
    // run from less to more: requests that share a reading take the larger.
    enum class Sending { ifChanged, always };
    // What the next reading is for. Readings run one at a time, so they
    // reach controllers in the order they were taken; requests made while
    // one runs share the next.
    struct Request {
        QSet<QUuid> deliverTo;
        Audience audience = Audience::named;
        Sending sending = Sending::ifChanged;
    };

    void startPolling();
    void serve(NetworkConnection *connection);
    bool makeRoomFor(const QHostAddress &peer);
    void handshakeOver(ServerConnection *connection);
    void poll();
    void watchWhileListened();
    void changeHeard();
    void readChanges();
    void request(const Request &request);
    void takeNextReading();
    void send(const Request &request, const Snapshot &snapshot);
    void snapshot(Lookup<Snapshot> done);
    void withIcon(RemoteState state, std::optional<Artwork> artwork,
                  const Lookup<Snapshot> &done);

    Settings m_settings;
    std::unique_ptr<CommandExecutor> m_executor;
    ClientRegistry m_registry;
    ArtworkCache *m_artworkCache = nullptr;
    AppIconCache *m_iconCache = nullptr;
    NetworkListener *m_listener = nullptr;
    ServiceAdvertiser *m_advertiser = nullptr;
    QTimer *m_pollTimer = nullptr;
    ChangeWatcher *m_watcher = nullptr;
    bool m_watching = false;
    QTimer *m_changeTimer = nullptr;
    QElapsedTimer m_sinceChangeReading;
    std::chrono::milliseconds m_changeSpacing = changeSpacing;
    int m_announcements = 0;
    Completion<quint16> m_starting;
    bool m_stopped = false;

    Request m_next;
    bool m_reading = false;
    // Connections still in their handshake, oldest first.
    struct Handshake {
        ServerConnection *connection = nullptr;
        QHostAddress peer;
    };
    QList<Handshake> m_handshaking;
    DescriptorBudget m_descriptors{descriptorReserve};
};

void RemoteServer::Worker::start(Completion<quint16> done)
{
    if (m_stopped)
        return done(Error(Cancelled{}));
    DescriptorLimit::raiseToHardLimit();
    m_executor = m_settings.executorFactory();
    m_artworkCache = new ArtworkCache(ArtworkCache::defaultCapacity, {}, this);
    m_iconCache = new AppIconCache(m_settings.iconLoader, this);
    if (m_settings.watcherFactory) {
        m_watcher = m_settings.watcherFactory().release();
        m_watcher->setParent(this);
        connect(m_watcher, &ChangeWatcher::changed, this, &Worker::changeHeard);
        connect(m_watcher, &ChangeWatcher::unavailable, this, m_settings.watchingUnavailable);
        connect(m_watcher, &ChangeWatcher::available, this, m_settings.watchingAvailable);
        m_changeTimer = new QTimer(this);
        m_changeTimer->setSingleShot(true);
        // A coarse timer may fire early, and the spacing would not hold.
        m_changeTimer->setTimerType(Qt::PreciseTimer);
        connect(m_changeTimer, &QTimer::timeout, this, &Worker::readChanges);
    }

    m_listener = new NetworkListener(TLSConfig::parameters(m_settings.key), QHostAddress::Any, this);
    connect(m_listener, &NetworkListener::accepted, this, &Worker::serve);
    if (auto listened = m_listener->start(m_settings.preferredPort); !listened)
        return done(listened.error());
    const quint16 port = m_listener->port();
    if (m_settings.advertising == Advertising::off) {
        startPolling();
        return done(port);
    }

    m_starting = std::move(done);
    m_advertiser = new ServiceAdvertiser({m_settings.serviceName, serviceType, port,
                                          {{ReceiverService::kindKey, m_settings.kind.rawValue()}}},
                                         this);
    connect(m_advertiser, &ServiceAdvertiser::renamed, this, m_settings.named);
    m_advertiser->advertise([this, port](Result<QString> published) {
        Completion<quint16> done = std::exchange(m_starting, {});
        if (!done)
            return;
        if (!published) {
            stop();
            return done(published.error());
        }
        m_settings.named(*published);
        startPolling();
        done(port);
    });
}

void RemoteServer::Worker::startPolling()
{
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(m_settings.pollInterval);
    connect(m_pollTimer, &QTimer::timeout, this, &Worker::poll);
    m_pollTimer->start();
}

void RemoteServer::Worker::stop()
{
    m_stopped = true;
    if (m_listener)
        m_listener->cancel();
    delete std::exchange(m_advertiser, nullptr);
    if (m_pollTimer)
        m_pollTimer->stop();
    // Connections still in their handshake are not registered yet.
    for (ServerConnection *connection : findChildren<ServerConnection *>(Qt::FindDirectChildrenOnly))
        connection->close();
    m_registry.closeAll();
    watchWhileListened();
    if (Completion<quint16> done = std::exchange(m_starting, {}))
        done(Error(Cancelled{}));
}

void RemoteServer::Worker::serve(NetworkConnection *connection)
{
    const QHostAddress peer = connection->peerAddress();
    const bool roomNeeded = m_handshaking.size() >= pendingLimit
        || !m_descriptors.allows(m_handshaking.size() + m_registry.count() + 1);
    if (m_stopped || (roomNeeded && !makeRoomFor(peer))) {
        connection->reset();
        connection->deleteLater();
        return;
    }
    auto *served = new ServerConnection(connection, *m_executor, m_settings.sendBound, this);
    m_handshaking.append({served, peer});
    connect(served, &ServerConnection::ready, this, [this, served] {
        handshakeOver(served);
        m_registry.add(served->id(), served);
        m_settings.controllersChanged(int(m_registry.count()));
        watchWhileListened();
        request({{served->id()}, Audience::named, Sending::ifChanged});
    });
    connect(served, &ServerConnection::batchFinished, this,
            [this] { request({{}, Audience::everybody, Sending::always}); });
    connect(served, &ServerConnection::finished, this, [this, served] {
        handshakeOver(served);
        if (m_registry.remove(served->id()))
            m_settings.controllersChanged(int(m_registry.count()));
        watchWhileListened();
        served->deleteLater();
    });
    served->serve();
}

bool RemoteServer::Worker::makeRoomFor(const QHostAddress &peer)
{
    QHash<QHostAddress, int> held;
    for (const Handshake &handshake : m_handshaking)
        ++held[handshake.peer];
    const int asking = held.value(peer);
    // The newcomer's own address gives up one that is silent or stalled;
    // another address one that has not moved for stallTime, or any once it
    // holds at least two more than the newcomer's. A newcomer's handshake
    // looks like a flood's for its first round trip, so a far-away
    // controller's must not be taken that soon for a fresh address's sake.
    qsizetype chosen = -1;
    std::tuple<bool, int, int> chosenRank;
    for (qsizetype i = 0; i < m_handshaking.size(); ++i) {
        const Handshake &handshake = m_handshaking.at(i);
        const NetworkConnection &connection = handshake.connection->connection();
        const bool silent = !connection.heardFrom();
        const bool stalled = connection.sinceProgress() >= stallTime;
        const bool own = handshake.peer == peer;
        const int count = held.value(handshake.peer);
        if (own ? !(silent || stalled) : !(stalled || count >= asking + 2))
            continue;
        // Own before others; then silent, stalled, moving; then the most
        // held; of equals the oldest, found first.
        const int state = silent && stalled ? 3 : silent ? 2 : stalled ? 1 : 0;
        const std::tuple rank{own, state, own ? 0 : count};
        if (chosen < 0 || rank > chosenRank) {
            chosen = i;
            chosenRank = rank;
        }
    }
    if (chosen < 0)
        return false;
    m_handshaking.takeAt(chosen).connection->reset();
    return true;
}

void RemoteServer::Worker::handshakeOver(ServerConnection *connection)
{
    m_handshaking.removeIf([connection](const Handshake &handshake) { return handshake.connection == connection; });
}

void RemoteServer::Worker::poll()
{
    // Nobody listening costs nothing; a reading under way will be as fresh.
    if (m_registry.count() == 0 || m_reading)
        return;
    request({{}, Audience::everybody, Sending::ifChanged});
}

void RemoteServer::Worker::watchWhileListened()
{
    // Subscribed exactly while somebody listens: a receiver nobody listens to costs nothing.
    const bool listened = !m_stopped && m_registry.count() > 0;
    if (!m_watcher || listened == m_watching)
        return;
    m_watching = listened;
    if (listened)
        return m_watcher->watch();
    m_changeTimer->stop();
    m_watcher->unwatch();
}

void RemoteServer::Worker::changeHeard()
{
    if (!m_watching)
        return;
    ++m_announcements;
    if (m_changeTimer->isActive())
        return;
    std::chrono::milliseconds wait = changeDelay;
    if (m_sinceChangeReading.isValid())
        wait = std::max(wait, m_changeSpacing - std::chrono::milliseconds(m_sinceChangeReading.elapsed()));
    m_changeTimer->start(wait);
}

void RemoteServer::Worker::readChanges()
{
    m_changeSpacing = std::exchange(m_announcements, 0) > floodAnnouncements
        ? std::min(m_changeSpacing * 2, slowestChangeSpacing)
        : changeSpacing;
    m_sinceChangeReading.start();
    // This reading is as fresh as the next poll's would be: the poll, only a
    // floor now, counts its interval from here.
    if (m_pollTimer)
        m_pollTimer->start();
    // Like a poll's: sent only when the state changed; one under way shares it with the next.
    request({{}, Audience::everybody, Sending::ifChanged});
}

void RemoteServer::Worker::request(const Request &request)
{
    m_next.deliverTo.unite(request.deliverTo);
    m_next.audience = std::max(m_next.audience, request.audience);
    m_next.sending = std::max(m_next.sending, request.sending);
    if (!m_reading)
        takeNextReading();
}

void RemoteServer::Worker::takeNextReading()
{
    if (m_stopped || (m_next.deliverTo.isEmpty() && m_next.audience == Audience::named))
        return;
    const Request current = std::exchange(m_next, {});
    m_reading = true;
    snapshot([this, current](std::optional<Snapshot> snapshot) {
        m_reading = false;
        if (snapshot && !m_stopped)
            send(current, *snapshot);
        takeNextReading();
    });
}

void RemoteServer::Worker::send(const Request &request, const Snapshot &snapshot)
{
    // A reading that greets a newcomer is news to everybody when the state
    // changed since the last broadcast: sent to all, it is then the last
    // broadcast, and no one gets the same state twice, nor misses a change.
    if (request.sending == Sending::always || m_registry.last() != snapshot.state) {
        m_registry.broadcast(snapshot, true);
        // Whoever asked for a greeting meanwhile was registered first, so
        // this broadcast greeted it; a reading of its own would send it the
        // same state again, back to back.
        m_next.deliverTo.clear();
        return;
    }
    for (const QUuid &id : request.deliverTo)
        m_registry.deliver(id, snapshot);
}

void RemoteServer::Worker::snapshot(Lookup<Snapshot> done)
{
    m_executor->currentState([this, done = std::move(done)](Result<RemoteState> read) {
        if (!read)
            return done(std::nullopt);
        RemoteState state = std::move(read).value();
        if (!state.nowPlaying || !state.nowPlaying->artworkData)
            return withIcon(std::move(state), std::nullopt, done);
        // The raw cover is never sent: controllers get the artwork it resolves to.
        const QByteArray bytes = *std::exchange(state.nowPlaying->artworkData, std::nullopt);
        m_artworkCache->resolve(bytes, [this, state, done](std::optional<Artwork> artwork) mutable {
            state.nowPlaying->artworkID = artwork ? std::optional(artwork->id) : std::nullopt;
            withIcon(std::move(state), std::move(artwork), done);
        });
    });
}

void RemoteServer::Worker::withIcon(RemoteState state, std::optional<Artwork> artwork,
                                    const Lookup<Snapshot> &done)
{
    const std::optional<QString> app = state.nowPlaying ? std::optional(state.nowPlaying->bundleIdentifier)
                                                        : state.ignoredApp;
    if (!app || app->isEmpty())
        return done(Snapshot{std::move(state), std::move(artwork), std::nullopt});
    m_iconCache->icon(*app, [state = std::move(state), artwork = std::move(artwork), done](std::optional<AppIcon> icon) {
        done(Snapshot{state, artwork, std::move(icon)});
    });
}

RemoteServer::IconLoader RemoteServer::defaultIconLoader()
{
    return [](const QString &bundleIdentifier) { return AppIconProvider::load(bundleIdentifier, iconPixels); };
}

RemoteServer::WatcherFactory RemoteServer::systemWatcher()
{
    return [] { return std::make_unique<SystemChangeWatcher>(); };
}

RemoteServer::RemoteServer(ExecutorFactory executor, const PairingKey &key, const QString &serviceName, MacKind kind,
                           Advertising advertising, std::chrono::milliseconds pollInterval, IconLoader iconLoader,
                           QObject *parent)
    : QObject(parent)
    , m_executorFactory(std::move(executor))
    , m_key(key)
    , m_name(serviceName)
    , m_kind(kind)
    , m_advertising(advertising)
    , m_pollInterval(pollInterval)
    , m_iconLoader(std::move(iconLoader))
{
    m_thread.setObjectName(QStringLiteral("quenlark.server"));
}

RemoteServer::~RemoteServer()
{
    if (!m_worker)
        return;
    // Deleted on its own thread while that thread's event loop still runs:
    // what the worker's objects hand to deleteLater (their sockets) is then
    // deleted before the thread ends, instead of leaking with the connection open.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] {
        delete worker;
        // The sockets it handed to deleteLater, now rather than as the thread ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void RemoteServer::start(Completion<quint16> done)
{
    if (m_worker || m_stopped) {
        QMetaObject::invokeMethod(this, [done = std::move(done)] {
            done(Error(Failure{tr("A server is started only once.")}));
        }, Qt::QueuedConnection);
        return;
    }
    // The destructor joins the thread before this object goes, so the worker may post to it.
    auto unavailable = [this](const QString &reason) {
        QMetaObject::invokeMethod(this, [this, reason] { emit watchingUnavailable(reason); }, Qt::QueuedConnection);
    };
    auto available = [this](const QString &what) {
        QMetaObject::invokeMethod(this, [this, what] { emit watchingAvailable(what); }, Qt::QueuedConnection);
    };
    auto controllers = [this](int count) {
        QMetaObject::invokeMethod(this, [this, count] { emit controllersChanged(count); }, Qt::QueuedConnection);
    };
    // Posted ahead of the start's completion, so the name is known when it runs.
    auto named = [this](const QString &name) {
        QMetaObject::invokeMethod(this, [this, name] {
            if (name == m_name)
                return;
            m_name = name;
            emit renamed(name);
        }, Qt::QueuedConnection);
    };
    m_worker = new Worker({m_executorFactory, m_key, m_name, m_kind, m_advertising, m_pollInterval,
                           m_iconLoader, m_sendBound, m_watcherFactory, m_preferredPort, unavailable, available,
                           controllers, named});
    m_worker->moveToThread(&m_thread);
    m_thread.start();

    // The destructor joins the thread before this object goes, so the worker
    // may post to it; what is still queued then is dropped with it.
    QMetaObject::invokeMethod(m_worker, [this, worker = m_worker, done = std::move(done)]() mutable {
        worker->start([this, done = std::move(done)](Result<quint16> started) {
            QMetaObject::invokeMethod(this, [done, started] { done(started); }, Qt::QueuedConnection);
        });
    }, Qt::QueuedConnection);
}

void RemoteServer::stop()
{
    m_stopped = true;
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, &Worker::stop, Qt::QueuedConnection);
}

} // namespace quenlark
