/*
 * Advertises receivers through a real avahi-daemon on a private test host and checks what a
 * browser on the same host reports. Each test usually opens the browser first, attaches an
 * EventLog to it, then advertises and waits until the newest list holds the expected names. Lists
 * replace one another, so only the latest counts as the current state. Advertisers withdraw their
 * service when destroyed, which the tests use to make receivers disappear. The last tests stop the
 * daemon or the bus to see how both sides cope.
 */
#include "support/PrivateHostTest.h"
#include "support/Wait.h"
#include "link/ReceiverBrowser.h"
#include "protocol/ServiceAdvertiser.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Everything one browser reported, in order.
struct EventLog {
    QList<BrowserEvent> events;

    // The handler keeps a pointer to this log, so the log must stay in place while the browser can
    // still report. Attach it before the event loop runs, or the first event is lost.
    explicit EventLog(ReceiverBrowser &browser)
    {
        QObject::connect(&browser, &ReceiverBrowser::event, [this](const BrowserEvent &e) { events.append(e); });
    }
    // Searches from the newest event backwards and skips those that are no list. No value means
    // that no list has come yet, which differs from an empty list.
    std::optional<QList<DiscoveredReceiver>> lastList() const
    {
        for (auto it = events.crbegin(); it != events.crend(); ++it)
            if (it->which == BrowserEvent::Case::receivers)
                return it->list;
        return std::nullopt;
    }
    QStringList lastNames() const
    {
        QStringList names;
        for (const DiscoveredReceiver &r : lastList().value_or(QList<DiscoveredReceiver>{}))
            names.append(r.name);
        return names;
    }
    bool waitForNames(const QStringList &names)
    {
        // The order of the names counts too. Asking for lastList() first matters when waiting for
        // no names: lastNames() is also empty before any list has arrived.
        return waitUntil([&] { return lastList() && lastNames() == names; });
    }
};

std::unique_ptr<ServiceAdvertiser> advertiser(const QString &name, quint16 port, QMap<QString, QString> txt)
{
    return std::make_unique<ServiceAdvertiser>(
        ServiceAdvertiser::Service{name, ReceiverBrowser::serviceType, port, std::move(txt)});
}

// Advertises and waits until the daemon has established the service; the name used, or empty.
QString advertise(ServiceAdvertiser &advertiser)
{
    Outcome<QString> outcome;
    advertiser.advertise(outcome.completion());
    // A timeout returns an empty name without recording a failure, so callers have to check the
    // name they get.
    if (!outcome.wait())
        return {};
    EXPECT_TRUE(outcome->ok()) << outcome->error().description().toStdString();
    return outcome->ok() ? outcome->value() : QString();
}

} // namespace

// Each test on a host of its own, with a bus and avahi-daemon on its loopback.
class Discovery : public PrivateHostTest {};

TEST_F(Discovery, AdvertisedReceiversAreListedWithTheKindOfTheirTxtRecord)
{
    // The kind is matched exactly: "MacStudio" with a capital M is not "macStudio" and falls back
    // to generic, as do a record without a kind entry and no record at all.
    const struct {
        const char *name;
        QMap<QString, QString> txt;
        MacKind kind;
    } cases[] = {
        {"Studio", {{"kind", "macStudio"}}, MacKind::macStudio},
        {"Other case", {{"kind", "MacStudio"}}, MacKind::generic},
        {"No kind entry", {{"colour", "blue"}}, MacKind::generic},
        {"No TXT record", {}, MacKind::generic},
        {"Laptop", {{"kind", "macBook"}}, MacKind::macBook},
    };
    std::unique_ptr<ReceiverBrowser> browser(ReceiverBrowser::events(nullptr));
    EventLog log(*browser);
    std::vector<std::unique_ptr<ServiceAdvertiser>> advertisers;
    QStringList expected;
    quint16 port = 40000;
    for (const auto &c : cases) {
        advertisers.push_back(advertiser(c.name, ++port, c.txt));
        // Waits for each service before starting the next, and shows that it got its name
        // unchanged.
        ASSERT_EQ(advertise(*advertisers.back()), c.name);
        expected.append(c.name);
    }
    // Capitals sort before small letters, as in the browser's list: "No TXT record" comes before
    // "No kind entry" because T precedes k.
    expected.sort(Qt::CaseSensitive);
    ASSERT_TRUE(log.waitForNames(expected)) << log.lastNames().join(", ").toStdString();

    EXPECT_EQ(log.events.first(), BrowserEvent::ready());
    // Counts again from the same start, so the first case expects port 40001 and the fifth 40005,
    // as they were advertised.
    port = 40000;
    for (const auto &c : cases) {
        const auto list = *log.lastList();
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto &r) { return r.name == c.name; });
        // Must stop the test here, since the lines below dereference the iterator.
        ASSERT_NE(found, list.end());
        EXPECT_EQ(found->kind, c.kind) << c.name;
        EXPECT_EQ(found->endpoint.name, c.name);
        EXPECT_EQ(found->endpoint.type, ReceiverBrowser::serviceType);
        EXPECT_EQ(found->endpoint.domain, "local");
        EXPECT_EQ(found->endpoint.port, ++port);
        EXPECT_EQ(found->endpoint.addresses, QList<QHostAddress>{QHostAddress::LocalHost}) << c.name;
    }
}

TEST_F(Discovery, ListIsSortedAndEmptiesWhenTheLastReceiverGoes)
{
    std::unique_ptr<ReceiverBrowser> browser(ReceiverBrowser::events(nullptr));
    EventLog log(*browser);
    auto studio = advertiser("Studio", 40101, {{"kind", "macStudio"}});
    auto kitchen = advertiser("Kitchen", 40102, {{"kind", "macMini"}});
    auto attic = advertiser("attic", 40103, {{"kind", "iMac"}});
    for (ServiceAdvertiser *a : {studio.get(), kitchen.get(), attic.get()})
        ASSERT_FALSE(advertise(*a).isEmpty());
    // "attic" comes last because small letters sort after capitals; a sort that ignored case would
    // put it first.
    ASSERT_TRUE(log.waitForNames({"Kitchen", "Studio", "attic"})) << log.lastNames().join(", ").toStdString();

    // Destroying the advertiser withdraws its service; there is no separate call to stop.
    kitchen.reset();
    ASSERT_TRUE(log.waitForNames({"Studio", "attic"})) << log.lastNames().join(", ").toStdString();
    studio.reset();
    attic.reset();
    ASSERT_TRUE(log.waitForNames({})) << log.lastNames().join(", ").toStdString();
    // The browser reports the loss of the last receiver as an empty list instead of falling
    // silent.
    EXPECT_EQ(log.events.last(), BrowserEvent::receivers({}));
}

TEST_F(Discovery, ATakenNameGetsAvahisAlternativeAndBothStayListed)
{
    std::unique_ptr<ReceiverBrowser> browser(ReceiverBrowser::events(nullptr));
    EventLog log(*browser);
    auto first = advertiser("Den", 40201, {{"kind", "macPro"}});
    auto second = advertiser("Den", 40202, {{"kind", "iMac"}});
    // The first must be established before the second asks, so that it is certain which of the two
    // has to take another name.
    ASSERT_EQ(advertise(*first), "Den");
    ASSERT_EQ(advertise(*second), "Den #2");
    EXPECT_EQ(second->name(), "Den #2");

    ASSERT_TRUE(log.waitForNames({"Den", "Den #2"})) << log.lastNames().join(", ").toStdString();
    const auto list = *log.lastList();
    // Indexing is allowed because the wait above ended with exactly these two names in this order.
    // The ports show which advertiser stands behind each name.
    EXPECT_EQ(list[0].endpoint.port, 40201);
    EXPECT_EQ(list[0].kind, MacKind::macPro);
    EXPECT_EQ(list[1].endpoint.port, 40202);
    EXPECT_EQ(list[1].kind, MacKind::iMac);
}

TEST_F(Discovery, DestroyingTheStreamStopsIt)
{
    bool called = false;
    {
        std::unique_ptr<ReceiverBrowser> browser(ReceiverBrowser::events(nullptr));
        QObject::connect(browser.get(), &ReceiverBrowser::event, [&] { called = true; });
        // Proves that the browser was reporting before it is destroyed; without this, the silence
        // afterwards would mean nothing.
        ASSERT_TRUE(waitUntil([&] { return called; }));
    }
    called = false;
    // A new service is something a living browser would report, so it would set the flag again.
    auto late = advertiser("Late", 40301, {});
    ASSERT_FALSE(advertise(*late).isEmpty());
    runEventsFor(500ms);
    EXPECT_FALSE(called);
}

// Each test takes the daemon away.
class DiscoveryWithoutDaemon : public PrivateHostTest {};

TEST_F(DiscoveryWithoutDaemon, AdvertisingFailsAndBrowsingFindsNothing)
{
    const struct {
        const char *situation;
        void (AvahiSandbox::*stop)();
    } cases[] = {
        {"bus without avahi-daemon", &AvahiSandbox::stopDaemon},
        {"no system bus", &AvahiSandbox::stopBus},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.situation);
        // Every case stops a part of its host, so each needs fresh ones. The macro is needed
        // because a fatal failure inside a helper only leaves that helper, not the test.
        ASSERT_NO_FATAL_FAILURE(restartHosts());
        (avahi().*c.stop)();

        std::unique_ptr<ReceiverBrowser> browser(ReceiverBrowser::events(nullptr));
        EventLog log(*browser);
        auto lonely = advertiser("Lonely", 40401, {{"kind", "macMini"}});
        Outcome<QString> outcome;
        lonely->advertise(outcome.completion());
        ASSERT_TRUE(outcome.wait());
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(outcome->error().description(), "The Avahi daemon is not running.");
        const NetworkError *network = outcome->error().as<NetworkError>();
        // The pointer is null when the error is of another type, so this has to precede the access
        // below.
        ASSERT_NE(network, nullptr);
        EXPECT_EQ(network->domain, NetworkError::Domain::dns);

        // Leaves time for a late event or a second call of the completion. The browser must not
        // even report ready, and advertising must answer once only.
        runEventsFor(1s);
        EXPECT_TRUE(log.events.isEmpty());
        EXPECT_EQ(outcome.calls(), 1);
    }
}

TEST_F(DiscoveryWithoutDaemon, ReceiversVanishWhenTheDaemonStops)
{
    std::unique_ptr<ReceiverBrowser> browser(ReceiverBrowser::events(nullptr));
    EventLog log(*browser);
    auto office = advertiser("Office", 40501, {{"kind", "macMini"}});
    ASSERT_EQ(advertise(*office), "Office");
    ASSERT_TRUE(log.waitForNames({"Office"}));

    // The advertiser is still alive, so the receiver can only vanish because the browser notices
    // that the daemon has gone and clears its list.
    avahi().stopDaemon();
    ASSERT_TRUE(log.waitForNames({}));
    EXPECT_EQ(log.events.last(), BrowserEvent::receivers({}));
}
