#include "support/PrivateHostTest.h"
#include "support/TlsPeer.h"
#include "link/ReceiverBrowser.h"
#include "link/RemoteClient.h"
#include "protocol/ServiceAdvertiser.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace quenlark;
using namespace quenlark::test;

namespace {

const char receiverRoleVariable[] = "QUENLARK_TEST_RECEIVER_HOST";
const QString nothingPlaying = QStringLiteral("Nothing is playing.");

PairingKey sharedKey()
{
    return keyOf('h');
}

// The other host's receiver: this same binary, started inside the other
// namespace with the variable set to the name to advertise. It listens with
// the shared key, advertises itself as a Mac mini, prints "advertised NAME"
// and answers every command with an error message until it is killed.
void runReceiverHost(const QString &name)
{
    TlsPeer peer(sharedKey(), QHostAddress::AnyIPv4);
    ServiceAdvertiser advertiser({name, ReceiverBrowser::serviceType, peer.port(), {{"kind", "macMini"}}});
    Outcome<QString> advertised;
    advertiser.advertise(advertised.completion());
    if (!advertised.wait(30s) || !advertised->ok())
        std::exit(1);
    std::printf("advertised %s\n", advertised->value().toUtf8().constData());
    std::fflush(stdout);

    std::vector<std::unique_ptr<SecureChannel>> channels;
    for (;;) {
        NetworkConnection *connection = peer.nextConnection(1h);
        if (!connection)
            continue;
        auto channel = std::make_unique<SecureChannel>(connection);
        SecureChannel *raw = channel.get();
        QObject::connect(raw, &SecureChannel::received, raw, [raw](const RemoteMessage &message) {
            if (message.as<RemoteCommand>())
                raw->send(RemoteMessage::error(nothingPlaying), [](Result<void>) {});
        });
        raw->start([](Result<void>) {});
        channels.push_back(std::move(channel));
    }
}

// Runs before any test, once the application object exists: the receiver
// host never runs the tests.
class ReceiverHostRole : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (const char *name = std::getenv(receiverRoleVariable))
            runReceiverHost(QString::fromUtf8(name));
    }
};

const auto *const receiverHostRole = ::testing::AddGlobalTestEnvironment(new ReceiverHostRole);

} // namespace

// Two test hosts joined by a veth link, each with its own bus and
// avahi-daemon: this process browses on the first, the receiver host runs on
// the second.
class DiscoveryAcrossHosts : public PrivateHostTest {
protected:
    DiscoveryAcrossHosts() : PrivateHostTest({.hosts = 2, .avahi = true}) {}

    // Starts the receiver host and waits until it is advertised; the name it got.
    QString startReceiverHost(const QString &name)
    {
        NetworkNamespace::Options options;
        options.environment.insert(receiverRoleVariable, name);
        options.environment.insert("DBUS_SYSTEM_BUS_ADDRESS", avahi(1).busAddress());
        receiverHost = host(1).start(QCoreApplication::applicationFilePath(), {}, options);
        // Its test runner talks first; the line that counts is ours.
        static const QRegularExpression advertised(QStringLiteral("^advertised (.*)$"),
                                                   QRegularExpression::MultilineOption);
        QString output;
        QRegularExpressionMatch match;
        waitUntil([&] {
            output += QString::fromUtf8(receiverHost->readAllStandardOutput());
            match = advertised.match(output);
            return match.hasMatch() || receiverHost->state() != QProcess::Running;
        }, 30s);
        return match.captured(1);
    }

    static std::optional<DiscoveredReceiver> find(const QList<BrowserEvent> &events, const QString &name)
    {
        for (auto event = events.crbegin(); event != events.crend(); ++event)
            if (event->which == BrowserEvent::Case::receivers) {
                for (const DiscoveredReceiver &receiver : event->list)
                    if (receiver.name == name)
                        return receiver;
                return std::nullopt;
            }
        return std::nullopt;
    }

    // Goes with the second host.
    QProcess *receiverHost = nullptr;
};

TEST_F(DiscoveryAcrossHosts, AReceiverOnAnotherHostIsFoundAndAnswersOverTls)
{
    std::unique_ptr<ReceiverBrowser> browser(ReceiverBrowser::events(nullptr));
    QList<BrowserEvent> events;
    QObject::connect(browser.get(), &ReceiverBrowser::event, [&](const BrowserEvent &e) { events.append(e); });

    ASSERT_EQ(startReceiverHost("Living Room"), "Living Room");
    ASSERT_TRUE(waitUntil([&] { return find(events, "Living Room").has_value(); }));
    const DiscoveredReceiver found = *find(events, "Living Room");
    EXPECT_EQ(found.kind, MacKind::macMini);
    EXPECT_EQ(found.endpoint.addresses, QList<QHostAddress>{QHostAddress(secondAddress)});

    RemoteClient client(found.endpoint, sharedKey());
    QList<RemoteMessage> received;
    QObject::connect(&client, &RemoteClient::received, [&](const RemoteMessage &m) { received.append(m); });
    Outcome<void> connected;
    client.connect(connected.completion());
    ASSERT_TRUE(connected.wait());
    ASSERT_TRUE(connected->ok()) << connected->error().description().toStdString();
    Outcome<void> sent;
    client.send(RemoteCommand::next(), sent.completion());
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first(), RemoteMessage::error(nothingPlaying));
    EXPECT_TRUE(sent->ok());
}

TEST_F(DiscoveryAcrossHosts, ANameTakenOnAnotherHostEndsWithTwoNamesBothListed)
{
    std::unique_ptr<ReceiverBrowser> browser(ReceiverBrowser::events(nullptr));
    QList<BrowserEvent> events;
    QObject::connect(browser.get(), &ReceiverBrowser::event, [&](const BrowserEvent &e) { events.append(e); });
    ASSERT_EQ(startReceiverHost("Study"), "Study");
    ASSERT_TRUE(waitUntil([&] { return find(events, "Study").has_value(); }));

    // Which of the two hosts gives way is up to the daemons' conflict
    // resolution; either way each ends with a name of its own.
    ServiceAdvertiser local({"Study", ReceiverBrowser::serviceType, 40601, {{"kind", "iMac"}}});
    Outcome<QString> advertised;
    local.advertise(advertised.completion());
    ASSERT_TRUE(advertised.wait(20s));
    ASSERT_TRUE(advertised->ok()) << advertised->error().description().toStdString();

    ASSERT_TRUE(waitUntil([&] { return find(events, "Study") && find(events, "Study #2"); }, 20s));
    ASSERT_EQ(events.last().list.size(), 2);
    ASSERT_TRUE(local.name() == "Study" || local.name() == "Study #2") << local.name().toStdString();
    // The other name is the other host's receiver, reachable at its address.
    const auto remote = find(events, local.name() == "Study" ? "Study #2" : "Study");
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->kind, MacKind::macMini);
    EXPECT_EQ(remote->endpoint.addresses, QList<QHostAddress>{QHostAddress(secondAddress)});
}
