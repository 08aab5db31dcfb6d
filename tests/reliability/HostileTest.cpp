#include "support/Flooder.h"
#include "support/ProcessFigures.h"
#include "support/ServerHarness.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <vector>

#include <unistd.h>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// The generator fills whole 32-bit words, so size must be a multiple of 4 or the last bytes stay
// uninitialised: 4096 bytes make 1024 words.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// A receiver over the fakes and one honest controller that stays connected
// all along; the descriptors open once both are in.
class Hostile : public testing::Test {
protected:
    void SetUp() override
    {
        ServedReceiver::Options options;
        // With an hour between polls, a timed reading does not add states in the middle of a test.
        options.pollInterval = std::chrono::hours(1);
        QString why;
        served = ServedReceiver::start(options, &why);
        ASSERT_TRUE(served) << why.toStdString();
        served->media->setNowPlaying(playing(QStringLiteral("Song"), QStringLiteral("org.example.Music")));
        honest = std::make_unique<Controller>(served->port, served->key);
        ASSERT_TRUE(honest->connect().ok());
        ASSERT_TRUE(honest->waitForMessages(2));
        runEventsFor(100ms);
        // Taken last, once the connection has settled. Both ends of the honest connection are in
        // this process and belong to the count.
        baseline = openDescriptors();
    }

    // The honest controller's command comes back to it as a state.
    bool stillServed()
    {
        // Each call uses a new level, 0.001, then 0.002 and so on, so a state left from an earlier
        // call cannot satisfy the wait.
        const double volume = ++m_round / 1000.0;
        honest->send(RemoteCommand::setVolume(volume));
        return waitUntil([&] {
            const auto states = honest->states();
            return !states.isEmpty() && states.last().volume == volume;
        });
    }

    std::unique_ptr<ServedReceiver> served;
    // Declared after the receiver and so destroyed before it.
    std::unique_ptr<Controller> honest;
    int baseline = 0;

private:
    int m_round = 0;
};

// A peer that the receiver must turn away before any message: how it opens
// the connection and what it writes once the socket is up.
struct RefusedPeer {
    const char *name;
    // The total over the test, not the number open at once.
    int count;
    // Only starts the connection and returns; the outcome arrives later as signals of the socket.
    std::function<void(QSslSocket &, quint16 port, const PairingKey &key)> open;

    friend void PrintTo(const RefusedPeer &peer, std::ostream *out) { *out << peer.name; }
};

// connectToHost() starts no TLS, so the bytes go out bare as soon as TCP is up. They are captured
// by value because the caller's temporary is gone by then, and the socket as context ends the
// handler along with itself.
void plainWriting(QSslSocket &socket, quint16 port, const QByteArray &bytes)
{
    QObject::connect(&socket, &QSslSocket::connected, &socket, [&socket, bytes] { socket.write(bytes); });
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
}

const RefusedPeer refusedPeers[] = {
    {"WrongKey", 1000,
     [](QSslSocket &socket, quint16 port, const PairingKey &) {
         // Leaves the receiver's key unused and takes another, so the handshake has nothing to
         // agree on.
         usePairingKey(socket, keyOf('w'));
         socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
     }},
    {"Tls13Only", 100,
     [](QSslSocket &socket, quint16 port, const PairingKey &key) {
         // The key is the right one and the cipher list is widened to all that are supported,
         // which leaves the protocol version as the reason for the refusal.
         usePairingKey(socket, key);
         QSslConfiguration tls = socket.sslConfiguration();
         tls.setProtocol(QSsl::TlsV1_3OrLater);
         tls.setCiphers(QSslConfiguration::supportedCiphers());
         socket.setSslConfiguration(tls);
         socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
     }},
    {"PlainHttp", 100,
     [](QSslSocket &socket, quint16 port, const PairingKey &) {
         plainWriting(socket, port, "GET / HTTP/1.1\r\nHost: receiver\r\nConnection: keep-alive\r\n\r\n");
     }},
    {"RandomBytesInsteadOfAHandshake", 100,
     [](QSslSocket &socket, quint16 port, const PairingKey &) { plainWriting(socket, port, randomBytes(16384)); }},
};

class HostileRefused : public Hostile, public testing::WithParamInterface<RefusedPeer> {};

} // namespace

TEST_P(HostileRefused, EveryOneIsTurnedAwayUnregisteredAndItsDescriptorFreed)
{
    const RefusedPeer &peer = GetParam();
    // A few at a time, under the receiver's limit of handshakes per address.
    constexpr int inFlight = 4;
    int started = 0;
    int finished = 0;
    int encrypted = 0;
    qint64 bytesRead = 0;
    // A std::function and not auto, because `end` calls it by name from within its own body.
    std::function<void()> startOne = [&] {
        auto socket = std::make_unique<QSslSocket>();
        QSslSocket *s = socket.get();
        ++started;
        auto done = std::make_shared<bool>(false);
        auto end = [&, s, done] {
            // One failure can raise both errorOccurred and disconnected. The flag, shared by the
            // two copies of `end`, lets only the first count; otherwise `finished` could jump past
            // the total and the wait would never see them equal.
            if (std::exchange(*done, true))
                return;
            ++finished;
            // This runs inside a signal of the socket itself, so it must not be deleted on the
            // spot.
            s->deleteLater();
            // Each end starts one successor, which keeps four in flight. With a count of 100, the
            // first 96 ends start another and the last four none.
            if (started < peer.count)
                startOne();
        };
        QObject::connect(s, &QSslSocket::encrypted, s, [&] { ++encrypted; });
        QObject::connect(s, &QSslSocket::readyRead, s, [&, s] { bytesRead += s->readAll().size(); });
        QObject::connect(s, &QSslSocket::disconnected, s, end);
        QObject::connect(s, &QSslSocket::errorOccurred, s, end);
        peer.open(*s, served->port, served->key);
        // From here on `end` disposes of the socket; the unique_ptr covered only the set-up.
        socket.release();
    };
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < inFlight; ++i)
        startOne();
    ASSERT_TRUE(waitUntil([&] { return finished == peer.count; }, 120s)) << finished << " of " << peer.count;
    const qint64 ms = elapsed.elapsed();

    EXPECT_EQ(encrypted, 0);
    EXPECT_TRUE(stillServed());
    // Sockets on both sides close through later events, so the count is awaited and not read once.
    const int open = waitForDescriptors(baseline);
    EXPECT_LE(open, baseline);
    std::cout << "hostile " << peer.name << ": " << peer.count << " turned away in " << ms << " ms, "
              << bytesRead << " bytes of alerts read, descriptors " << baseline << " -> " << open << std::endl;
}

// gtest accepts only letters, digits and underscores here, which binds the names in the table too.
INSTANTIATE_TEST_SUITE_P(Peers, HostileRefused, testing::ValuesIn(refusedPeers),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Hostile, AThousandUnfinishedHandshakesHoldAtMostTheCapAndAreAllFreed)
{
    // As fast as the kernel takes them.
    const Flooder strangers({.port = served->port, .perSecond = 100'000, .sources = 250, .count = 1000});
    ASSERT_TRUE(strangers.started());
    int most = baseline;
    QElapsedTimer watching;
    watching.start();
    while (watching.elapsed() < 3000) {
        runEventsFor(20ms);
        most = std::max(most, openDescriptors());
    }
    EXPECT_TRUE(stillServed());
    // Those a controller opens while strangers fill the cap get in too.
    Controller newcomer(served->port, served->key);
    ASSERT_TRUE(newcomer.connect().ok());
    EXPECT_TRUE(newcomer.waitForMessages(1));
    most = std::max(most, openDescriptors());
    EXPECT_LE(most - baseline, RemoteServer::pendingLimit + 4);

    // The handshake time-out ends what is left, with the strangers still there.
    const int afterTimeout = waitForDescriptors(baseline + 2, 20s);
    EXPECT_LE(afterTimeout, baseline + 2);
    EXPECT_TRUE(stillServed());
    std::cout << "hostile half-open: 1000 from 250 addresses; at most " << most - baseline
              << " descriptors held beyond the baseline, " << afterTimeout - baseline
              << " after the handshake time-out" << std::endl;
    RecordProperty("mostHalfOpenHeld", most - baseline);
}

TEST_F(Hostile, ALineOverTheLimitEndsOnlyItsOwnConnection)
{
    QSslSocket keyed;
    usePairingKey(keyed, served->key);
    bool ended = false;
    QObject::connect(&keyed, &QSslSocket::disconnected, &keyed, [&] { ended = true; });
    keyed.connectToHostEncrypted(QStringLiteral("127.0.0.1"), served->port);
    ASSERT_TRUE(waitUntil([&] { return keyed.isEncrypted(); }));
    QObject::connect(&keyed, &QSslSocket::readyRead, &keyed, [&] { keyed.readAll(); });
    // One byte more than 1 MiB and no newline, so the receiver has to act on the length of a line
    // that has not ended.
    keyed.write(QByteArray(1'048'577, 'a'));
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(stillServed());
    // Closes this side at once; the socket object lives on to the end of the test and could hold
    // its descriptor.
    keyed.abort();
    EXPECT_LE(waitForDescriptors(baseline), baseline);
}

TEST_F(Hostile, RandomBytesAfterTheHandshakeAreDroppedAndTheConnectionGoesOn)
{
    QSslSocket keyed;
    usePairingKey(keyed, served->key);
    bool ended = false;
    QByteArray read;
    QObject::connect(&keyed, &QSslSocket::disconnected, &keyed, [&] { ended = true; });
    QObject::connect(&keyed, &QSslSocket::readyRead, &keyed, [&] { read += keyed.readAll(); });
    keyed.connectToHostEncrypted(QStringLiteral("127.0.0.1"), served->port);
    ASSERT_TRUE(waitUntil([&] { return keyed.isEncrypted(); }));
    // Lines of random bytes, each well under the limit, none of them a message.
    for (int i = 0; i < 64; ++i)
        keyed.write(randomBytes(4096).replace('\n', ' ') + '\n');
    // Shows only that the bytes have left this buffer, not that the receiver has read them. The
    // honest controller's round trip therefore comes before the check that the connection is still
    // up.
    ASSERT_TRUE(waitUntil([&] { return keyed.bytesToWrite() == 0; }));
    EXPECT_TRUE(stillServed());
    EXPECT_FALSE(ended);
    // It holds the key, so it is served like anyone: it hears the change.
    read.clear();
    // Called again for its side effect: it sets a new volume, and the state that follows must
    // reach this connection too. Clearing the buffer first rules out an earlier state.
    EXPECT_TRUE(stillServed());
    EXPECT_TRUE(waitUntil([&] { return read.contains("\"state\""); }));
    keyed.abort();
    EXPECT_LE(waitForDescriptors(baseline), baseline);
}
