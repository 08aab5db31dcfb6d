/*
 * Pins down when two discovered receivers count as the same service and in which order a list of
 * them is sorted. The helpers build a receiver from little more than a name and turn a list back
 * into names, which keeps the tables short. Browser events are covered too, because they compare
 * the receiver lists they carry.
 */
#include "link/BrowserEvent.h"
#include "link/ReceiverBrowser.h"

#include <gtest/gtest.h>

using namespace quenlark;

namespace {

// The name serves both as the display name and as the service name of the endpoint, so two
// receivers with different names differ in both places.
DiscoveredReceiver receiver(const QString &name, MacKind kind = MacKind::generic, int interfaceIndex = 1)
{
    return {name, ServiceEndpoint{name, "_quenlark._tcp", "local", interfaceIndex, {}, 0}, kind};
}

QStringList names(const QList<DiscoveredReceiver> &receivers)
{
    QStringList result;
    for (const DiscoveredReceiver &r : receivers)
        result.append(r.name);
    return result;
}

} // namespace

TEST(DiscoveredReceiver, EqualityIsByNameAndEndpointNeverKind)
{
    EXPECT_EQ(receiver("Studio", MacKind::macStudio), receiver("Studio", MacKind::generic));
    EXPECT_NE(receiver("Studio"), receiver("studio"));
    EXPECT_NE(receiver("Studio", MacKind::generic, 1), receiver("Studio", MacKind::generic, 2));

    // The endpoint starts without addresses and with port 0; filling both in must leave it equal
    // to a fresh one.
    DiscoveredReceiver moved = receiver("Studio");
    moved.endpoint.addresses = {QHostAddress("169.254.1.1")};
    moved.endpoint.port = 4242;
    EXPECT_EQ(moved, receiver("Studio")) << "addresses and port do not identify the service";
}

TEST(DiscoveredReceiver, ReceiverEventsCompareTheirListsInOrder)
{
    // Only the kind differs from receiver("A") below, so the events must still be equal.
    const auto a = receiver("A", MacKind::iMac);
    const auto b = receiver("B");
    EXPECT_EQ(BrowserEvent::receivers({a, b}), BrowserEvent::receivers({receiver("A"), b}));
    EXPECT_NE(BrowserEvent::receivers({a, b}), BrowserEvent::receivers({b, a}));
    EXPECT_NE(BrowserEvent::receivers({a}), BrowserEvent::receivers({a, b}));
    EXPECT_NE(BrowserEvent::receivers({}), BrowserEvent::ready());
    EXPECT_EQ(BrowserEvent::ready(), BrowserEvent::ready());
    EXPECT_NE(BrowserEvent::ready(), BrowserEvent::localNetworkDenied());
}

TEST(DiscoveredReceiver, SortedByUnicodeScalarValuesAfterComposition)
{
    const struct {
        QStringList given;
        QStringList sorted;
    } cases[] = {
        {{"Studio", "attic", "Kitchen"}, {"Kitchen", "Studio", "attic"}},
        {{}, {}},
        // "e" with a combining accent composes to U+00E9, which sorts after "f".
        {{QString::fromUtf8("e\u0301"), "f"}, {"f", QString::fromUtf8("e\u0301")}},
        // Scalar values, not UTF-16 units: U+FF21 comes before U+1F3E0.
        {{QString::fromUtf8("\U0001F3E0"), QString::fromUtf8("\uFF21")},
         {QString::fromUtf8("\uFF21"), QString::fromUtf8("\U0001F3E0")}},
    };
    for (const auto &c : cases) {
        QList<DiscoveredReceiver> receivers;
        for (const QString &name : c.given)
            receivers.append(receiver(name));
        // Composition may be used for comparing only: the expected lists hold the decomposed name,
        // so the sort must not rewrite it.
        ReceiverBrowser::sortByName(receivers);
        EXPECT_EQ(names(receivers), c.sorted) << c.given.join(",").toStdString();
    }
}
