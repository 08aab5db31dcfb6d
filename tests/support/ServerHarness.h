#pragma once

#include "support/QtTlsPeer.h"
#include "support/TlsPeer.h"
#include "link/RemoteClient.h"
#include "protocol/Error.h"
#include "protocol/MediaCommand.h"
#include "protocol/NowPlayingInfo.h"
#include "protocol/PairingKey.h"
#include "protocol/RemoteMessage.h"
#include "receiver/RemoteServer.h"

#include <QList>
#include <QMutex>
#include <QSslSocket>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace quenlark::test {

// What the receiver's fake backends report and what they were asked to do.
// The backends run on the server's thread and the test changes the media
// from its own, hence the lock.
class FakeMedia {
public:
    void setNowPlaying(std::optional<NowPlayingInfo> info);
    void setVolume(double level);

    int readings() const { return m_readings; }
    std::vector<MediaCommand> commands() const;

    // For the backends.
    std::optional<NowPlayingInfo> read();
    double volume() const;
    bool muted() const;
    void setMuted(bool muted);
    void record(MediaCommand command);

    // While held, transport commands are taken but not answered.
    void holdCommands(bool hold) { m_held = hold; }
    bool commandsHeld() const { return m_held; }
    // While set, transport commands are taken and fail with this error.
    void failCommands(std::optional<Error> error);
    std::optional<Error> commandFailure() const;
    // While set, setting the volume opens a file for as long as it runs, as
    // the real backends' child processes and sound server connections take
    // descriptors, and fails without one.
    void needADescriptorPerCommand(bool need) { m_needDescriptor = need; }
    bool descriptorPerCommand() const { return m_needDescriptor; }

private:
    mutable QMutex m_lock;
    std::optional<NowPlayingInfo> m_nowPlaying;
    double m_volume = 0.5;
    bool m_muted = false;
    std::vector<MediaCommand> m_commands;
    std::optional<Error> m_commandFailure;
    std::atomic<int> m_readings = 0;
    std::atomic<bool> m_held = false;
    std::atomic<bool> m_needDescriptor = false;
};

// An executor over backends that answer at once from `media`; `ignored` are
// the bundle identifiers the receiver ignores.
RemoteServer::ExecutorFactory fakeExecutor(std::shared_ptr<FakeMedia> media, QSet<QString> ignored = {});

// Something playing, with a cover when `artwork` is given.
NowPlayingInfo playing(const QString &title, const QString &bundleIdentifier,
                       std::optional<QByteArray> artwork = std::nullopt);

// A server over the fakes, started and listening; null with the reason in
// `why` when it did not start.
struct ServedReceiver {
    struct Options {
        QSet<QString> ignored;
        std::chrono::milliseconds pollInterval = std::chrono::milliseconds(1000);
        RemoteServer::IconLoader iconLoader;
        qint64 sendBound = RemoteServer::defaultSendBound;
        Advertising advertising = Advertising::off;
        QString serviceName = QStringLiteral("Test Receiver");
        // None: changes are seen by polling alone.
        RemoteServer::WatcherFactory watcher;
    };

    std::shared_ptr<FakeMedia> media = std::make_shared<FakeMedia>();
    PairingKey key = keyOf('k');
    std::unique_ptr<RemoteServer> server;
    quint16 port = 0;

    static std::unique_ptr<ServedReceiver> start(const Options &options, QString *why = nullptr);
    static std::unique_ptr<ServedReceiver> start() { return start(Options{}); }
};

// An icon loader that names every application and draws no real image.
RemoteServer::IconLoader namingIconLoader();

// A controller over real TLS that keeps everything it receives.
class Controller {
public:
    Controller(quint16 port, const PairingKey &key);

    // Connects and waits for the outcome.
    Result<void> connect();
    void send(const RemoteCommand &command);
    void close() { m_client.close(); }

    // The messages as short texts: "artwork <id>", "icon <bundle id>",
    // "state <title or ->", "error <text>".
    QStringList log() const;
    const QList<RemoteMessage> &messages() const { return *m_messages; }
    QList<RemoteState> states() const;
    bool ended() const { return m_ended->has_value(); }
    void clear() { m_messages->clear(); }

    bool waitForMessages(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    static QString summary(const RemoteMessage &message);

private:
    RemoteClient m_client;
    std::shared_ptr<QList<RemoteMessage>> m_messages = std::make_shared<QList<RemoteMessage>>();
    std::shared_ptr<std::optional<std::optional<Error>>> m_ended =
        std::make_shared<std::optional<std::optional<Error>>>();
};

// The first bytes a controller sends: its ClientHello, as a real one writes it.
QByteArray clientHello(const PairingKey &key);

// A controller that completes the handshake and then stops reading, so that
// what the receiver sends it piles up, until it reads again.
class StalledController {
public:
    StalledController(quint16 port, const PairingKey &key);

    bool waitUntilEncrypted();
    // Reads everything from now on, also what waits in the kernel.
    void resumeReading();
    // The lines read so far and whether the receiver has closed the connection.
    qsizetype linesRead() const { return m_read.count('\n'); }
    bool disconnected() const { return m_disconnected; }

    // About the most the kernel buffers on a connection whose reader has
    // stopped: the sender's largest send buffer (net.ipv4.tcp_wmem) and the
    // reader's first receive buffer (net.ipv4.tcp_rmem). It fills before
    // anything waits in the receiver.
    static qint64 kernelBuffering();

private:
    QSslSocket m_socket;
    QByteArray m_read;
    bool m_disconnected = false;
};

} // namespace quenlark::test
