#pragma once

#include "protocol/MacKind.h"
#include "protocol/PairingKey.h"
#include "protocol/ReceiverService.h"
#include "protocol/Result.h"
#include "protocol/Advertising.h"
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
    // Connections not yet past their handshake. Opening one takes no key:
    // a silent one holds a descriptor, one that has spoken also its TLS
    // session (some 16 KB, at most about 60 KB for an outsized hello), so
    // what strangers can hold this way is bounded.
    // When this many wait, or a newcomer took one of the descriptorReserve
    // descriptors that connections leave to the receiver's own work (its
    // adapter's pipes, the sound server, files), one connection goes to make
    // room: a silent or stalled one of the newcomer's own address, else one
    // of the address that holds the most, if it holds at least two more than
    // the newcomer's (silent, then stalled, then the oldest). So strangers
    // who open connections fast turn over their own and cannot push out a
    // slow honest peer, whose handshake looks like theirs for its first
    // round trip; when nothing may go, the newcomer is reset at once instead
    // of waiting. Controllers past the handshake never count here. The event
    // loop polls every waiting descriptor on each turn, so this bound also
    // bounds what a flood costs the server's thread.
    static constexpr int pendingLimit = 256;
    static constexpr int descriptorReserve = 32;
    // A handshake whose peer has not moved it on for this long is stalled:
    // an honest peer answers within its round trip, well below this even
    // over a VPN.
    static constexpr std::chrono::milliseconds stallTime{500};
    // Changes heard within changeDelay share one reading, and readings for
    // changes start at most once per changeSpacing: a real change shows
    // within about a tenth of a second, and at once when none came just
    // before (the resident adapter already gathers a player's burst of
    // signals into one notice, so a short delay is enough for the rest). More than floodAnnouncements between
    // two readings is a flood, not a player at work: while it lasts the
    // spacing doubles up to slowestChangeSpacing, so a player that announces
    // a thousand changes a second costs about one reading a second, and any
    // change still shows within about a second.
    static constexpr std::chrono::milliseconds changeDelay{5};
    static constexpr std::chrono::milliseconds changeSpacing{100};
    static constexpr std::chrono::milliseconds slowestChangeSpacing{1000};
    static constexpr int floodAnnouncements = 20;

    // The icon of an installed application at iconPixels.
    static IconLoader defaultIconLoader();
    // The players on the session bus and the sound server of this process's environment.
    static WatcherFactory systemWatcher();

    RemoteServer(ExecutorFactory executor, const PairingKey &key, const QString &serviceName, MacKind kind,
                 Advertising advertising, std::chrono::milliseconds pollInterval, IconLoader iconLoader = defaultIconLoader(),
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

    // The name the service goes by: the one asked for until the advertiser
    // settles on one ("Name #2" after a collision), which is known by the
    // time start() completes; `renamed` tells of later changes.
    QString name() const { return m_name; }

signals:
    // A source of changes that the watcher cannot hear (no session bus, no
    // sound server), and why: changes from it reach controllers at the next
    // poll. At most once per source and outage, on the owner's thread;
    // receiver programs say so to the user or in their log.
    void watchingUnavailable(const QString &reason);
    // Such a source is heard again (a sound server that restarted), in a sentence.
    void watchingAvailable(const QString &what);
    // A controller was registered or went: how many are connected now, on
    // the owner's thread.
    void controllersChanged(int count);
    // The advertiser settled on another name, on the owner's thread.
    void renamed(const QString &name);

private:
    class Worker;

    ExecutorFactory m_executorFactory;
    PairingKey m_key;
    QString m_name;
    MacKind m_kind;
    Advertising m_advertising;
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
