#pragma once

#include "protocol/MacKind.h"
#include "protocol/PairingKey.h"
#include "protocol/ReceiverService.h"
#include "protocol/Result.h"
#include "receiver/AppIconCache.h"
#include "receiver/ChangeWatcher.h"
#include "receiver/CommandExecutor.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

namespace quenlark {

// The receiver's network service: accepts controllers that hold the key,
// advertises itself, runs each controller's commands in order and keeps
// every controller up to date, after each run of commands, as soon as its
// change watcher hears of a change, and at least once per poll interval while
// anyone is connected.
//
// Everything it serves with (listener, advertiser, connections, registry,
// executor and backends, caches) lives on a thread of its own, named
// "quenlark.server", so neither a slow backend nor another controller holds
// up the caller. The public calls come from the owner's thread and complete
// there.
class RemoteServer : public QObject {
    Q_OBJECT
public:
    // Builds the executor on the server's thread, so that the backends live there.
    using ExecutorFactory = std::function<std::unique_ptr<CommandExecutor>()>;
    using IconLoader = AppIconCache::Loader;
    // Builds the change watcher on the server's thread, so that it listens there.
    using WatcherFactory = std::function<std::unique_ptr<ChangeWatcher>()>;

    static inline const QString &serviceType = ReceiverService::type;
    static constexpr int iconPixels = 64;
    // What may wait to be written to one controller before it counts as not
    // reading and is disconnected: a state is a few hundred bytes, an image a
    // few tens of kilobytes.
    static constexpr qint64 defaultSendBound = 4 * 1024 * 1024;
    // Connections still in their handshake. Opening one takes no key, and
    // it holds a descriptor, and some 90 KB of TLS state once the peer has
    // spoken, until the handshake time-out; so what strangers can hold this
    // way is bounded. From one address, a connection beyond the limit is
    // reset at once (a computer that runs a few controllers still fits);
    // beyond the overall limit, a newcomer takes the place of the oldest,
    // which an honest peer would have finished long ago (a handshake takes
    // milliseconds). At most some 12 MB and 128 descriptors, well inside
    // even the common soft limit of 1,024.
    static constexpr int handshakeLimit = 128;
    static constexpr int handshakeLimitPerPeer = 8;
    // Changes heard within changeDelay share one reading, and readings for
    // changes start at most once per changeSpacing: a real change shows
    // within about a tenth of a second. More than floodAnnouncements between
    // two readings is a flood, not a player at work: while it lasts the
    // spacing doubles up to slowestChangeSpacing, so a player that announces
    // a thousand changes a second costs about one reading a second, and any
    // change still shows within about a second.
    static constexpr std::chrono::milliseconds changeDelay{30};
    static constexpr std::chrono::milliseconds changeSpacing{100};
    static constexpr std::chrono::milliseconds slowestChangeSpacing{1000};
    static constexpr int floodAnnouncements = 20;

    // The icon of an installed application at iconPixels.
    static IconLoader defaultIconLoader();
    // The players on the session bus and the sound server of this process's environment.
    static WatcherFactory systemWatcher();

    RemoteServer(ExecutorFactory executor, const PairingKey &key, const QString &serviceName, MacKind kind,
                 bool advertise, std::chrono::milliseconds pollInterval, IconLoader iconLoader = defaultIconLoader(),
                 QObject *parent = nullptr);
    // Closes every connection and joins the server's thread.
    ~RemoteServer() override;

    // Before start(): a smaller bound lets tests reach it quickly.
    void setSendBound(qint64 bytes) { m_sendBound = bytes; }
    // Before start(): what tells the server of changes between polls. It
    // watches only while a controller is connected. Without one, changes
    // made on the receiver are seen by polling alone.
    void setChangeWatcher(WatcherFactory watcher) { m_watcherFactory = std::move(watcher); }
    // Before start(): the port to listen on, unless it is taken; 0 lets the system choose.
    void setPreferredPort(quint16 port) { m_preferredPort = port; }

    // Raises the process's soft descriptor limit to the hard one, listens on
    // the preferred port or, when it is taken, one the system chooses and, when advertising, waits until the
    // service is published. Completes with the port, the listener's or
    // advertiser's error, or Cancelled when stop() came first. Once only.
    void start(Completion<quint16> done);
    // Stops listening and polling and closes every connection; immediate, and final.
    void stop();

signals:
    // A source of changes that the watcher cannot hear (no session bus, no
    // sound server), and why: changes from it reach controllers at the next
    // poll. At most once per source for the server's life, on the owner's
    // thread; receiver programs say so to the user or in their log.
    void watchingUnavailable(const QString &reason);
    // A controller was registered or went: how many are connected now, on
    // the owner's thread.
    void controllersChanged(int count);

private:
    class Worker;

    ExecutorFactory m_executorFactory;
    PairingKey m_key;
    QString m_serviceName;
    MacKind m_kind;
    bool m_advertise;
    std::chrono::milliseconds m_pollInterval;
    IconLoader m_iconLoader;
    qint64 m_sendBound = defaultSendBound;
    WatcherFactory m_watcherFactory;
    quint16 m_preferredPort = 0;

    QThread m_thread;
    Worker *m_worker = nullptr;
    bool m_stopped = false;
};

} // namespace quenlark
