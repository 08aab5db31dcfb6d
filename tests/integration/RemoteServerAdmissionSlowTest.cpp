// Strangers open connections faster than the receiver may hold them; honest
// controllers, slow ones and many at once, must get in all the same.

#include "support/DelayingRelay.h"
#include "support/Flooder.h"
#include "support/ServerHarness.h"
#include "support/TlsPeer.h"
#include "receiver/RemoteServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSslSocket>

#include <memory>
#include <ostream>
#include <vector>

#include <netinet/in.h>

using namespace quenlark;
using namespace quenlark::test;

namespace {

constexpr auto noPolling = std::chrono::hours(1);
// A controller gives up on an attempt after this and tries again this much later.
constexpr auto attemptLimit = 3s;
constexpr auto retryDelay = 3s;

constexpr quint32 address(int a, int b, int c, int d)
{
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

// Whether a controller at `port` gets in, and has its first state, within one attempt.
bool connectsInOneAttempt(quint16 port, const PairingKey &key)
{
    QElapsedTimer attempt;
    attempt.start();
    Controller controller(port, key);
    if (!controller.connect().ok())
        return false;
    const auto left = std::chrono::milliseconds(attemptLimit) - std::chrono::milliseconds(attempt.elapsed());
    return left.count() > 0 && controller.waitForMessages(1, left);
}

struct FloodCase {
    const char *name;
    bool hello;
    int mustConnect;

    friend void PrintTo(const FloodCase &c, std::ostream *out) { *out << c.name; }
};

class RemoteServerAdmissionFlood : public testing::TestWithParam<FloodCase> {};

} // namespace

// 1,000 connections a second from 200 addresses turn over any fixed number
// of slots within a fraction of a second, less than the handshake of a
// controller a Wi-Fi or VPN round trip away takes.
TEST_P(RemoteServerAdmissionFlood, AFarControllerGetsInWhileStrangersOpenAThousandConnectionsASecond)
{
    const FloodCase &c = GetParam();
    ServedReceiver::Options options;
    options.pollInterval = noPolling;
    QString why;
    auto served = ServedReceiver::start(options, &why);
    ASSERT_TRUE(served) << why.toStdString();
    const QByteArray greeting = c.hello ? clientHello(served->key) : QByteArray();
    ASSERT_EQ(c.hello, !greeting.isEmpty());
    const DelayingRelay far(served->port, address(127, 0, 1, 1), 120ms);
    ASSERT_NE(far.port(), 0);

    const Flooder flood({.port = served->port, .perSecond = 1000, .sources = 200, .greeting = greeting});
    ASSERT_TRUE(flood.started());
    runEventsFor(1s);
    constexpr int tries = 20;
    int connected = 0;
    for (int i = 0; i < tries; ++i)
        connected += connectsInOneAttempt(far.port(), served->key) ? 1 : 0;
    EXPECT_GE(connected, c.mustConnect) << "of " << tries;
    RecordProperty("connected", connected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteServerAdmissionFlood,
                         testing::Values(FloodCase{"Silent", false, 19}, FloodCase{"ClientHellos", true, 18}),
                         [](const auto &info) { return std::string(info.param.name); });

// The same computer, or one behind the same NAT, opening a silent connection
// now and then must not keep the controllers there out.
TEST(RemoteServerAdmission, SilentConnectionsFromAControllersOwnAddressLetItIn)
{
    ServedReceiver::Options options;
    options.pollInterval = noPolling;
    QString why;
    auto served = ServedReceiver::start(options, &why);
    ASSERT_TRUE(served) << why.toStdString();
    const Flooder silent({.port = served->port, .perSecond = 2, .source = INADDR_LOOPBACK});
    ASSERT_TRUE(silent.started());
    // Long enough for more to be open at once than any one address used to be allowed.
    runEventsFor(5s);
    constexpr int tries = 30;
    int connected = 0;
    for (int i = 0; i < tries; ++i) {
        connected += connectsInOneAttempt(served->port, served->key) ? 1 : 0;
        runEventsFor(200ms);
    }
    EXPECT_EQ(connected, tries);
}

namespace {

// Honest controllers that all start at once, each from its address, each
// trying again retryDelay after a failed attempt, as the application does.
class Crowd {
public:
    Crowd(quint16 port, const PairingKey &key, int count, int sources)
        : m_port(port), m_key(key), m_members(size_t(count))
    {
        for (int i = 0; i < count; ++i) {
            m_members[size_t(i)].source = QHostAddress(address(127, 0, 2, 1) + quint32(i % sources));
            attempt(m_members[size_t(i)]);
        }
    }

    int in() const { return m_in; }
    int attempts() const { return m_attempts; }

private:
    struct Member {
        QHostAddress source;
        std::unique_ptr<QSslSocket> socket;
        QByteArray received;
        bool in = false;
    };

    void attempt(Member &member)
    {
        ++m_attempts;
        member.received.clear();
        // The old one may be where this was called from.
        if (member.socket)
            member.socket.release()->deleteLater();
        member.socket = std::make_unique<QSslSocket>();
        QSslSocket *socket = member.socket.get();
        usePairingKey(*socket, m_key);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, &member, socket] {
            member.received += socket->readAll();
            if (!member.in && member.received.contains('\n')) {
                member.in = true;
                ++m_in;
            }
        });
        const auto failed = [this, &member, socket, over = std::make_shared<bool>(false)] {
            if (member.in || std::exchange(*over, true))
                return;
            socket->disconnect();
            QTimer::singleShot(retryDelay, socket, [this, &member] { attempt(member); });
        };
        QObject::connect(socket, &QSslSocket::errorOccurred, socket, failed);
        QObject::connect(socket, &QSslSocket::disconnected, socket, failed);
        QTimer::singleShot(attemptLimit, socket, failed);
        socket->bind(member.source);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
    }

    quint16 m_port;
    PairingKey m_key;
    std::vector<Member> m_members;
    int m_in = 0;
    int m_attempts = 0;
};

struct CrowdCase {
    const char *name;
    int controllers;
    int sources;

    friend void PrintTo(const CrowdCase &c, std::ostream *out) { *out << c.name; }
};

class RemoteServerAdmissionCrowd : public testing::TestWithParam<CrowdCase> {};

} // namespace

// More honest controllers than the receiver holds handshakes for at once:
// those it cannot take now are refused at once and get in on their retry.
TEST_P(RemoteServerAdmissionCrowd, ControllersStartingAllAtOnceAllGetIn)
{
    const CrowdCase &c = GetParam();
    ServedReceiver::Options options;
    options.pollInterval = noPolling;
    QString why;
    auto served = ServedReceiver::start(options, &why);
    ASSERT_TRUE(served) << why.toStdString();
    QElapsedTimer elapsed;
    elapsed.start();
    const Crowd crowd(served->port, served->key, c.controllers, c.sources);
    EXPECT_TRUE(waitUntil([&] { return crowd.in() == c.controllers; }, 15s))
        << crowd.in() << " of " << c.controllers << " got in, in " << crowd.attempts() << " attempts";
    RecordProperty("attempts", crowd.attempts());
    RecordProperty("allInMs", int(elapsed.elapsed()));
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteServerAdmissionCrowd,
                         testing::Values(CrowdCase{"AThousandFrom250Addresses", 1000, 250},
                                         CrowdCase{"TwoHundredBehindOneAddress", 200, 1}),
                         [](const auto &info) { return std::string(info.param.name); });
