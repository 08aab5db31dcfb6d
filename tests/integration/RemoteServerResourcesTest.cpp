// What a peer on the network can make the receiver hold: descriptors, a
// core's worth of CPU, kernel memory. Strangers need no key to open
// connections and keep them in the handshake; a controller that holds the
// key can stop reading.

#include "support/Flooder.h"
#include "support/ProcessFigures.h"
#include "support/ServerHarness.h"
#include "support/TlsPeer.h"
#include "receiver/RemoteServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <ostream>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quenlark;
using namespace quenlark::test;

namespace {

constexpr auto noPolling = std::chrono::hours(1);

// How long a controller with the key may take to get in and have its state, flood or not.
constexpr auto admission = 1s;

rlimit descriptorLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit;
}

// Lowers the soft descriptor limit for the test's process, and puts it back.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(rlim_t soft) : m_saved(descriptorLimit())
    {
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min(soft, m_saved.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~ScopedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved;
};

// CPU time a thread of this process has used, user and system, from /proc.
// Its file stays open, so that it can be read while no descriptor is free.
class ThreadClock {
public:
    // The thread named `name`; QThread gives the system thread its object name.
    static std::unique_ptr<ThreadClock> named(const QString &name)
    {
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.toUtf8())
                return std::unique_ptr<ThreadClock>(new ThreadClock(tasks.filePath(tid + QStringLiteral("/stat"))));
        }
        return nullptr;
    }
    ~ThreadClock() { ::close(m_fd); }

    std::chrono::milliseconds used() const
    {
        char buffer[1024];
        const ssize_t length = ::pread(m_fd, buffer, sizeof buffer, 0);
        if (length <= 0)
            return {};
        // The command name in parentheses may hold spaces; utime and stime are
        // the 14th and 15th fields, the 12th and 13th after it.
        const QByteArray text(buffer, length);
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
        const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
        return std::chrono::milliseconds(ticks * 1000 / ticksPerSecond);
    }

private:
    explicit ThreadClock(const QString &statPath)
        : m_fd(::open(QFile::encodeName(statPath).constData(), O_RDONLY | O_CLOEXEC))
    {
    }

    int m_fd;
};

struct FloodCase {
    const char *name;
    int sources;

    friend void PrintTo(const FloodCase &c, std::ostream *out) { *out << c.name; }
};

class RemoteServerFlood : public testing::TestWithParam<FloodCase> {};

} // namespace

TEST_P(RemoteServerFlood, AControllerWithTheKeyGetsInWhileStrangersHoldHandshakesOpen)
{
    const FloodCase &c = GetParam();
    ServedReceiver::Options options;
    options.pollInterval = noPolling;
    auto served = ServedReceiver::start(options);
    ASSERT_TRUE(served);
    const std::unique_ptr<ThreadClock> serverClock = ThreadClock::named(QStringLiteral("quenlark.server"));
    ASSERT_TRUE(serverClock);

    // Fewer descriptors than strangers open before the first-byte time-out:
    // they may take what connections may have, never the reserve.
    constexpr int room = 200;
    static_assert(RemoteServer::descriptorReserve + 20 < room);
    const int before = openDescriptors();
    const ScopedDescriptorLimit limit(before + room);
    const qint64 residentBefore = residentKilobytes();

    // Four seconds at 200 a second: twice the rate seen to fill 1,024 descriptors.
    constexpr int floodSeconds = 4;
    constexpr int perSecond = 200;
    const std::chrono::milliseconds cpuBefore = serverClock->used();
    QElapsedTimer wall;
    wall.start();
    const Flooder flood({.port = served->port, .perSecond = perSecond, .sources = c.sources,
                         .count = floodSeconds * perSecond});
    ASSERT_TRUE(flood.started());

    int mostOpen = 0;
    qint64 mostResident = 0;
    const auto watch = [&](std::chrono::milliseconds duration) {
        QElapsedTimer watching;
        watching.start();
        while (watching.elapsed() < duration.count()) {
            runEventsFor(20ms);
            mostOpen = std::max(mostOpen, openDescriptors());
            mostResident = std::max(mostResident, residentKilobytes());
        }
    };
    std::vector<std::unique_ptr<Controller>> controllers;
    qint64 slowestAdmission = 0;
    for (int second = 1; second < floodSeconds; ++second) {
        watch(1s);
        SCOPED_TRACE(testing::Message() << "controller " << second);
        controllers.push_back(std::make_unique<Controller>(served->port, served->key));
        QElapsedTimer admitted;
        admitted.start();
        const Result<void> connected = controllers.back()->connect();
        ASSERT_TRUE(connected.ok()) << connected.error().description().toStdString();
        ASSERT_TRUE(controllers.back()->waitForMessages(1, admission));
        slowestAdmission = std::max(slowestAdmission, admitted.elapsed());
    }
    EXPECT_LE(slowestAdmission, std::chrono::milliseconds(admission).count());
    watch(1s);
    const std::chrono::milliseconds cpu = serverClock->used() - cpuBefore;
    const qint64 elapsed = wall.elapsed();

    EXPECT_LT(cpu.count() * 4, elapsed) << cpu.count() << " ms of CPU in " << elapsed << " ms";
    EXPECT_LE(mostOpen - before, room - RemoteServer::descriptorReserve + 8) << "descriptors held at most";
    RecordProperty("serverCpuMs", int(cpu.count()));
    RecordProperty("wallMs", int(elapsed));
    RecordProperty("mostDescriptorsAdded", mostOpen - before);
    RecordProperty("mostResidentKilobytesAdded", int(mostResident - residentBefore));
    RecordProperty("slowestAdmissionMs", int(slowestAdmission));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteServerFlood,
    testing::Values(FloodCase{"OneStranger", 1}, FloodCase{"StrangersOnManyAddresses", 250}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RemoteServerResources, StartingRaisesTheSoftDescriptorLimitToTheHardOne)
{
    const rlim_t hard = descriptorLimit().rlim_max;
    if (hard <= 64)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    const ScopedDescriptorLimit limit(64);
    ASSERT_EQ(descriptorLimit().rlim_cur, 64u);

    auto served = ServedReceiver::start();
    ASSERT_TRUE(served);
    EXPECT_EQ(descriptorLimit().rlim_cur, hard);
}

// With every descriptor taken, the listening socket stays readable and each
// accept fails: the receiver must wait, not spin, and take the connection once
// a descriptor is free again.
TEST(RemoteServerResources, RunningOutOfDescriptorsPausesAcceptingUntilOneIsFree)
{
    ServedReceiver::Options options;
    options.pollInterval = noPolling;
    auto served = ServedReceiver::start(options);
    ASSERT_TRUE(served);
    const std::unique_ptr<ThreadClock> serverClock = ThreadClock::named(QStringLiteral("quenlark.server"));
    ASSERT_TRUE(serverClock);
    // Loads what TLS needs once per process, so that nothing below opens a
    // file; it stays, so that no descriptor comes free by its closing.
    Controller first(served->port, served->key);
    ASSERT_TRUE(first.connect().ok());
    ASSERT_TRUE(first.waitForMessages(1));

    // The controller's socket is made first; the table is then filled to the last descriptor.
    const int controllerFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(controllerFd, 0);
    // Once they are free again, more than the receiver's reserve is.
    const ScopedDescriptorLimit limit(openDescriptors() + RemoteServer::descriptorReserve + 32);
    std::vector<int> fillers;
    for (int fd; (fd = ::fcntl(controllerFd, F_DUPFD_CLOEXEC, 0)) >= 0;)
        fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);

    sockaddr_in receiver{};
    receiver.sin_family = AF_INET;
    receiver.sin_port = htons(served->port);
    receiver.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(controllerFd, reinterpret_cast<const sockaddr *>(&receiver), sizeof receiver), 0)
        << "the kernel completes the connection in the listen queue";

    const std::chrono::milliseconds cpuBefore = serverClock->used();
    QElapsedTimer wall;
    wall.start();
    runEventsFor(1500ms);
    const std::chrono::milliseconds cpu = serverClock->used() - cpuBefore;
    EXPECT_LT(cpu.count() * 4, wall.elapsed()) << cpu.count() << " ms of CPU in " << wall.elapsed() << " ms";

    for (int fd : fillers)
        ::close(fd);
    QSslSocket controller;
    usePairingKey(controller, served->key);
    QByteArray received;
    QObject::connect(&controller, &QSslSocket::readyRead, &controller, [&] { received += controller.readAll(); });
    ASSERT_TRUE(controller.setSocketDescriptor(controllerFd));
    controller.startClientEncryption();
    EXPECT_TRUE(waitUntil([&] { return received.contains("{\"state\""); }, admission))
        << "the receiver took the waiting connection";
}

// Keyed controllers may hold every descriptor connections may have; the
// reserve still lets the receiver carry out their commands, and a newcomer
// is refused at once instead of waiting in the listen queue until it gives up.
TEST(RemoteServerResources, AtTheDescriptorLimitCommandsRunAndANewcomerIsRefusedAtOnce)
{
    ServedReceiver::Options options;
    options.pollInterval = noPolling;
    auto served = ServedReceiver::start(options);
    ASSERT_TRUE(served);
    served->media->needADescriptorPerCommand(true);
    Controller first(served->port, served->key);
    ASSERT_TRUE(first.connect().ok());
    ASSERT_TRUE(first.waitForMessages(1));

    // Each controller here holds two: its own end and the receiver's.
    constexpr int room = 40;
    const ScopedDescriptorLimit limit(openDescriptors() + RemoteServer::descriptorReserve + room);
    std::vector<std::unique_ptr<Controller>> controllers;
    for (int i = 0; i < room; ++i) {
        auto controller = std::make_unique<Controller>(served->port, served->key);
        if (!controller->connect().ok() || !controller->waitForMessages(1, 5s))
            break;
        controllers.push_back(std::move(controller));
    }
    ASSERT_GE(int(controllers.size()), room / 2 - 2) << "the controllers fill what connections may have";
    ASSERT_LT(int(controllers.size()), room / 2 + 2);

    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        first.clear();
        first.send(RemoteCommand::setVolume(round / 100.0));
        ASSERT_TRUE(first.waitForMessages(1));
        EXPECT_EQ(first.log(), QStringList{"state -"});
    }

    QTcpSocket newcomer;
    QElapsedTimer refused;
    refused.start();
    newcomer.connectToHost(QStringLiteral("127.0.0.1"), served->port);
    EXPECT_TRUE(waitUntil([&] { return newcomer.state() == QAbstractSocket::UnconnectedState; }, 5s))
        << "the newcomer waits in the queue";
    EXPECT_EQ(newcomer.error(), QAbstractSocket::RemoteHostClosedError);
    RecordProperty("newcomerRefusedMs", int(refused.elapsed()));
}

namespace {

// One TCP connection as /proc/net/tcp and tcp6 list it, seen from its local end.
struct SocketEntry {
    quint16 localPort = 0;
    quint16 remotePort = 0;
    int state = 0;
};

// The kernel's numbers for the TCP states this test meets.
constexpr int tcpEstablished = 0x01;
constexpr int tcpFinWait1 = 0x04;

std::vector<SocketEntry> tcpSockets()
{
    std::vector<SocketEntry> entries;
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() < 4)
                continue;
            const auto port = [](const QByteArray &address) {
                return quint16(address.mid(address.indexOf(':') + 1).toUInt(nullptr, 16));
            };
            entries.push_back({port(fields[1]), port(fields[2]), int(fields[3].toUInt(nullptr, 16))});
        }
    }
    return entries;
}

// The receiver's end of the connection to the controller's port, if the kernel still has it.
std::optional<SocketEntry> receiverEnd(quint16 receiverPort, quint16 controllerPort)
{
    for (const SocketEntry &entry : tcpSockets())
        if (entry.localPort == receiverPort && entry.remotePort == controllerPort)
            return entry;
    return std::nullopt;
}

} // namespace

// Closing gracefully would queue a FIN behind megabytes the peer never reads,
// and the kernel would keep them in FIN-WAIT-1 for as long as the peer holds
// out; a reset frees them at once.
TEST(RemoteServerResources, AControllerCutOffForNotReadingGetsAReset)
{
    constexpr qint64 bound = 64 * 1024;
    constexpr qsizetype stateSize = 32 * 1024;
    ServedReceiver::Options options;
    options.pollInterval = noPolling;
    options.sendBound = bound;
    auto served = ServedReceiver::start(options);
    ASSERT_TRUE(served);
    served->media->setNowPlaying(playing(QString(stateSize, u'x'), "org.example.Music"));
    Controller reader(served->port, served->key);
    ASSERT_TRUE(reader.connect().ok());

    QSslSocket stalled;
    usePairingKey(stalled, served->key);
    stalled.setReadBufferSize(1024); // Qt stops taking bytes from the kernel beyond this
    stalled.connectToHostEncrypted(QStringLiteral("127.0.0.1"), served->port);
    ASSERT_TRUE(waitUntil([&] { return stalled.isEncrypted(); }));
    const quint16 stalledPort = stalled.localPort();
    ASSERT_TRUE(receiverEnd(served->port, stalledPort));

    // Broadcasts until the receiver gives up on the stalled controller.
    const qint64 most = 2 * (StalledController::kernelBuffering() + bound) / stateSize + 10;
    bool cutOff = false;
    for (qint64 i = 1; i <= most && !cutOff; ++i) {
        reader.clear();
        reader.send(RemoteCommand::setVolume(double(i) / double(most + 1)));
        ASSERT_TRUE(reader.waitForMessages(1)) << "round " << i;
        const std::optional<SocketEntry> end = receiverEnd(served->port, stalledPort);
        cutOff = !end || end->state != tcpEstablished;
    }
    ASSERT_TRUE(cutOff);

    runEventsFor(200ms);
    const std::optional<SocketEntry> end = receiverEnd(served->port, stalledPort);
    EXPECT_FALSE(end) << "the receiver's end stays in state " << (end ? end->state : 0)
                      << (end && end->state == tcpFinWait1 ? " (FIN-WAIT-1)" : "");
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(int(stalled.socketDescriptor()), SOL_SOCKET, SO_ERROR, &error, &length);
    EXPECT_EQ(error, ECONNRESET);
}
