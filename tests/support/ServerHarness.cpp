/*
 * Runs a real RemoteServer over media that exists only in memory, and gives tests the controllers
 * to talk to it over loopback. ServedReceiver::start() hands the server an executor whose backends
 * share one FakeMedia with the test, so what the test sets there is what the server reports, and
 * the commands it receives end up there. Controller collects the messages that come back, while
 * StalledController and clientHello() work on the TLS connection itself.
 */
#include "support/ServerHarness.h"

#include "support/StartFailure.h"

#include "protocol/Overloaded.h"
#include "receiver/NowPlayingBackend.h"
#include "receiver/VolumeBackend.h"

#include <QFile>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace quenlark::test {

namespace {

class FakeNowPlaying : public NowPlayingBackend {
public:
    explicit FakeNowPlaying(std::shared_ptr<FakeMedia> media) : m_media(std::move(media)) {}

    void nowPlaying(Completion<std::optional<NowPlayingInfo>> done) override { done(m_media->read()); }
    void send(MediaCommand command, Completion<void> done) override
    {
        // Recorded before anything else, so commands() also shows those that fail or are held. A
        // set failure is answered even while commands are held.
        m_media->record(command);
        if (std::optional<Error> failure = m_media->commandFailure())
            return done(std::move(*failure));
        answerWhenReleased(std::move(done));
    }
    void seek(double, Completion<void> done) override { done(Result<void>()); }

private:
    // Looks again every 5 ms instead of blocking the server's thread: a command released after 12
    // ms is answered at about the third look. Destroying the backend destroys m_context, which
    // cancels the pending timer, so the lambda never runs on a dead object.
    void answerWhenReleased(Completion<void> done)
    {
        if (!m_media->commandsHeld())
            return done(Result<void>());
        QTimer::singleShot(5, &m_context, [this, done = std::move(done)]() mutable {
            answerWhenReleased(std::move(done));
        });
    }

    std::shared_ptr<FakeMedia> m_media;
    QObject m_context; // made on the server's thread with the executor
};

class FakeVolume : public VolumeBackend {
public:
    explicit FakeVolume(std::shared_ptr<FakeMedia> media) : m_media(std::move(media)) {}

    void volume(Completion<double> done) override { done(m_media->volume()); }
    void setVolume(double level, Completion<void> done) override
    {
        // The value -2 means that no file was asked for, and -1 that open() failed. In the second
        // case the command fails with the system's reason and the volume stays as it was.
        const int file = m_media->descriptorPerCommand() ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -2;
        if (file == -1)
            return done(Error(Failure{QString::fromLocal8Bit(std::strerror(errno))}));
        m_media->setVolume(level);
        if (file >= 0)
            ::close(file);
        done(Result<void>());
    }
    void isMuted(Completion<bool> done) override { done(m_media->muted()); }
    void setMuted(bool muted, Completion<void> done) override
    {
        m_media->setMuted(muted);
        done(Result<void>());
    }

private:
    std::shared_ptr<FakeMedia> m_media;
};

} // namespace

void FakeMedia::setNowPlaying(std::optional<NowPlayingInfo> info)
{
    QMutexLocker locker(&m_lock);
    m_nowPlaying = std::move(info);
}

void FakeMedia::setVolume(double level)
{
    QMutexLocker locker(&m_lock);
    m_volume = level;
}

std::vector<MediaCommand> FakeMedia::commands() const
{
    // Returns a copy made under the lock, so the test can go through it while the server's thread
    // records more.
    QMutexLocker locker(&m_lock);
    return m_commands;
}

std::optional<NowPlayingInfo> FakeMedia::read()
{
    // The counter is atomic and rises before the lock is taken, so a higher readings() does not
    // yet mean that this reading has copied its value.
    ++m_readings;
    QMutexLocker locker(&m_lock);
    return m_nowPlaying;
}

double FakeMedia::volume() const
{
    QMutexLocker locker(&m_lock);
    return m_volume;
}

bool FakeMedia::muted() const
{
    QMutexLocker locker(&m_lock);
    return m_muted;
}

void FakeMedia::setMuted(bool muted)
{
    QMutexLocker locker(&m_lock);
    m_muted = muted;
}

void FakeMedia::record(MediaCommand command)
{
    QMutexLocker locker(&m_lock);
    m_commands.push_back(command);
}

void FakeMedia::failCommands(std::optional<Error> error)
{
    QMutexLocker locker(&m_lock);
    m_commandFailure = std::move(error);
}

std::optional<Error> FakeMedia::commandFailure() const
{
    QMutexLocker locker(&m_lock);
    return m_commandFailure;
}

RemoteServer::ExecutorFactory fakeExecutor(std::shared_ptr<FakeMedia> media, QSet<QString> ignored)
{
    // The backends are made when the factory is called, not here. They hold the same media as the
    // test through the shared pointer.
    return [media, ignored] {
        return std::make_unique<CommandExecutor>(
            std::make_unique<FakeNowPlaying>(media), std::make_unique<FakeVolume>(media),
            [ignored] { return ignored; }, [] { return std::optional<QString>(); }, nullptr);
    };
}

NowPlayingInfo playing(const QString &title, const QString &bundleIdentifier, std::optional<QByteArray> artwork)
{
    NowPlayingInfo info;
    info.bundleIdentifier = bundleIdentifier;
    info.title = title;
    info.playing = true;
    info.artworkData = std::move(artwork);
    return info;
}

RemoteServer::IconLoader namingIconLoader()
{
    return [](const QString &bundleIdentifier) {
        return std::optional(AppIcon{bundleIdentifier, "Name of " + bundleIdentifier, "png"});
    };
}

std::unique_ptr<ServedReceiver> ServedReceiver::start(const Options &options, QString *why)
{
    auto served = std::make_unique<ServedReceiver>();
    served->server = std::make_unique<RemoteServer>(
        fakeExecutor(served->media, options.ignored), served->key, options.serviceName, MacKind::macMini,
        options.advertising, options.pollInterval, options.iconLoader ? options.iconLoader : namingIconLoader());
    // Bound and watcher are set before the start, so the first connection already meets them.
    served->server->setSendBound(options.sendBound);
    served->server->setChangeWatcher(options.watcher);
    Outcome<quint16> started;
    served->server->start(started.completion());
    // Two failures are told apart: no outcome in time, and an outcome that is an error. Either way
    // the server is destroyed on return.
    if (!started.wait())
        return startFailure(why, QStringLiteral("the server did not start in time"));
    if (!started->ok())
        return startFailure(why, started->error().description());
    served->port = started->value();
    return served;
}

Controller::Controller(quint16 port, const PairingKey &key) : m_client(QStringLiteral("127.0.0.1"), port, key)
{
    // The handlers hold the shared lists rather than this. m_client is declared first and so
    // destroyed last, and a signal it sends while going still finds its list alive.
    QObject::connect(&m_client, &RemoteClient::received, &m_client,
                     [messages = m_messages](const RemoteMessage &message) { messages->append(message); });
    // The outer optional says that the connection ended, the inner one why. An end without an
    // error sets the outer one around an empty inner one, so ended() is true.
    QObject::connect(&m_client, &RemoteClient::ended, &m_client,
                     [ended = m_ended](const std::optional<Error> &error) { *ended = error; });
}

Result<void> Controller::connect()
{
    Outcome<void> connected;
    m_client.connect(connected.completion());
    if (!connected.wait())
        return Error(Failure{QStringLiteral("no answer")});
    return *connected;
}

void Controller::send(const RemoteCommand &command)
{
    m_client.send(command, [](Result<void>) {});
}

QString Controller::summary(const RemoteMessage &message)
{
    // Media without a title gives "state ?", and no media at all "state -". A new kind of message
    // needs a branch here, and all branches must return the same type.
    return std::visit(Overloaded{
                          [](const Artwork &a) { return "artwork " + a.id; },
                          [](const AppIcon &i) { return "icon " + i.bundleIdentifier; },
                          [](const RemoteState &s) {
                              return "state " + (s.nowPlaying ? s.nowPlaying->title.value_or("?") : QString("-"));
                          },
                          [](const RemoteMessage::ErrorText &e) { return "error " + e.text; },
                          [](const RemoteCommand &) { return QStringLiteral("command"); },
                      },
                      message.value);
}

QStringList Controller::log() const
{
    QStringList log;
    for (const RemoteMessage &message : *m_messages)
        log.append(summary(message));
    return log;
}

QList<RemoteState> Controller::states() const
{
    QList<RemoteState> states;
    for (const RemoteMessage &message : *m_messages)
        if (const auto *state = message.as<RemoteState>())
            states.append(*state);
    return states;
}

bool Controller::waitForMessages(qsizetype count, std::chrono::milliseconds timeout) const
{
    // Counts from the last clear(), and more messages than asked for also satisfy it.
    return waitUntil([&] { return m_messages->size() >= count; }, timeout);
}

QByteArray clientHello(const PairingKey &key)
{
    // A plain TCP listener never answers the handshake, so the controller sends its hello and
    // waits.
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost))
        return {};
    QSslSocket controller;
    usePairingKey(controller, key);
    controller.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort());
    if (!waitUntil([&] { return listener.hasPendingConnections(); }))
        return {};
    std::unique_ptr<QTcpSocket> accepted(listener.nextPendingConnection());
    QByteArray hello;
    // With length bytes 01 F4 the record holds 256 + 244 = 500 bytes, so 505 are awaited. The
    // casts keep F4 at 244 where char is signed. If time runs out, what has arrived is returned.
    waitUntil([&] {
        hello += accepted->readAll();
        // A TLS record: 5 bytes of header, the last two its length.
        return hello.size() >= 5 && hello.size() >= 5 + (quint8(hello[3]) << 8 | quint8(hello[4]));
    });
    return hello;
}

StalledController::StalledController(quint16 port, const PairingKey &key)
{
    usePairingKey(m_socket, key);
    // Qt stops taking bytes from the kernel once this much waits unread.
    m_socket.setReadBufferSize(1024);
    m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
}

bool StalledController::waitUntilEncrypted()
{
    return waitUntil([this] { return m_socket.isEncrypted(); });
}

void StalledController::resumeReading()
{
    QObject::connect(&m_socket, &QSslSocket::readyRead, &m_socket, [this] { m_read += m_socket.readAll(); });
    QObject::connect(&m_socket, &QSslSocket::disconnected, &m_socket, [this] { m_disconnected = true; });
    QObject::connect(&m_socket, &QSslSocket::errorOccurred, &m_socket, [this] { m_disconnected = true; });
    m_socket.setReadBufferSize(0);
    // Bytes already in Qt's buffer raise no new readyRead, so they are fetched here once the limit
    // is lifted.
    m_read += m_socket.readAll();
}

qint64 StalledController::kernelBuffering()
{
    auto setting = [](const QString &name, int index, qint64 otherwise) {
        QFile file(QStringLiteral("/proc/sys/net/ipv4/") + name);
        if (!file.open(QIODevice::ReadOnly))
            return otherwise;
        // Each file holds a minimum, a default and a maximum, parted by tabs that simplified()
        // turns into spaces. With "4096 16384 4194304" and "4096 131072 6291456" the sum is
        // 4194304 + 131072 = 4325376, the same as with both fallbacks.
        const QList<QByteArray> values = file.readAll().simplified().split(' ');
        return values.size() == 3 ? values[index].toLongLong() : otherwise;
    };
    return setting(QStringLiteral("tcp_wmem"), 2, 4 * 1024 * 1024) + setting(QStringLiteral("tcp_rmem"), 1, 131072);
}

} // namespace quenlark::test
