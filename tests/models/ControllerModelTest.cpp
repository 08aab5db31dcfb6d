/*
 * Runs a real ControllerModel through finding, choosing, pairing with, losing and leaving
 * receivers. ControllerHarness feeds it discovery reports and keys, while the other end is a full
 * ServedReceiver, a ScriptedReceiver whose messages the test writes, or a SilentReceiver that
 * counts connections. The usual order is to store a key, discover(), select(), accept() on a
 * scripted receiver and then wait for the link state, since keys and network answers come through
 * the event loop. What must not happen is checked by letting events run for a while and looking
 * again.
 */
#include "Quenlark/AppSettings.h"
#include "Quenlark/ControllerModel.h"
#include "support/ServerHarness.h"
#include "models/ControllerHarness.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// The key a paired test stores for its receiver. Tests that need a mismatch give the other end a
// key made from another letter.
const PairingKey key = keyOf('k');

// How often `signal` was emitted since the counter was made.
template <typename Signal>
std::shared_ptr<int> countEmissions(ControllerModel &model, Signal signal)
{
    // The counter is shared with the lambda, so it stays valid whichever goes first, the test's
    // pointer or the connection. Emissions before this call are not counted, so the place of the
    // call decides what the expected number means.
    auto count = std::make_shared<int>(0);
    QObject::connect(&model, signal, &model, [count] { ++*count; });
    return count;
}

QByteArray encoded(const char *format, QRgb colour)
{
    // Small enough to send at once, yet with a size and a colour to recognise. PNG keeps the
    // colour exactly, so a test may compare a pixel; JPEG does not promise that, so there the size
    // is compared.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

RemoteState playingState(const QString &title, std::optional<QString> artworkID)
{
    NowPlayingInfo info;
    info.bundleIdentifier = QStringLiteral("io.mpv.Mpv");
    info.title = title;
    info.playing = true;
    info.artworkID = std::move(artworkID);
    RemoteState state;
    state.nowPlaying = info;
    state.volume = 0.5;
    return state;
}

struct AutoSelectionCase {
    const char *name;
    bool autoConnect;
};

class ControllerAutoSelection : public ::testing::TestWithParam<AutoSelectionCase> {};

TEST_P(ControllerAutoSelection, TakesTheRememberedReceiverOnlyWithAutomaticConnection)
{
    const auto served = ServedReceiver::start();
    ASSERT_TRUE(served);
    served->media->setNowPlaying(playing(QStringLiteral("Song"), QStringLiteral("io.mpv.Mpv")));
    ControllerHarness h;
    ASSERT_TRUE(h.defaults.setString(AppSettings::lastReceiverNameKey, QStringLiteral("Studio")).ok());
    ASSERT_TRUE(h.defaults.setBoolean(AppSettings::autoConnectKey, GetParam().autoConnect).ok());
    h.keyStore.keys.insert_or_assign(QStringLiteral("Studio"), served->key);

    // Of two services with the remembered name, the first in list order is taken.
    const DiscoveredReceiver studio = receiverAt(QStringLiteral("Studio"), served->port, 1);
    // Just one entry carries the port of the running receiver; the others use port 9. Reaching
    // connected therefore shows that the right entry was taken and not merely one of the right
    // name.
    const QList<DiscoveredReceiver> list{receiverAt(QStringLiteral("Kitchen"), 9, 1), studio,
                                         receiverAt(QStringLiteral("Studio"), 9, 2)};
    h.model.startBrowsing();

    if (GetParam().autoConnect) {
        // Nothing has been reported yet, so the name in this status can only come from the
        // settings.
        EXPECT_EQ(h.model.status(), ControllerStatus{ControllerStatus::Searching{QStringLiteral("Studio")}});
        h.stream().report(list);
        ASSERT_TRUE(h.waitForConnection(LinkState::connected));
        EXPECT_EQ(h.model.selected(), studio);
        EXPECT_EQ(h.model.status(), ControllerStatus{ControllerStatus::Connected{}});
        ASSERT_TRUE(waitUntil([&] { return h.model.state().has_value(); }));
        EXPECT_EQ(h.model.state()->nowPlaying->title, QStringLiteral("Song"));
    } else {
        // The remembered name plays no part: the status never mentions it.
        EXPECT_EQ(h.model.status(), ControllerStatus{ControllerStatus::Searching{}});
        // The status passes through three stages here: searching, not visible once the grace is
        // over with an empty list, and needing a receiver as soon as the list has entries but none
        // is chosen.
        ASSERT_TRUE(waitUntil([&] { return h.model.searchGraceOver(); }));
        EXPECT_EQ(h.model.status(), ControllerStatus{ControllerStatus::NotVisible{}});
        h.stream().report(list);
        // Gives an unwanted automatic connection time to show itself before its absence is
        // checked.
        runEventsFor(200ms);
        EXPECT_FALSE(h.model.selected());
        EXPECT_EQ(h.model.connection(), LinkState::idle);
        EXPECT_EQ(h.model.status(), ControllerStatus{ControllerStatus::NeedsReceiver{}});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerAutoSelection,
                         ::testing::Values(AutoSelectionCase{"on", true}, AutoSelectionCase{"off", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ControllerModel, ReceiverThatDoesNotAnswerIsRetriedWhileTheStatusSaysNoAnswer)
{
    SilentReceiver silent;
    ASSERT_TRUE(silent.listening());
    // The TCP connection succeeds but the handshake gets no reply, so an attempt ends by the 150
    // ms time-out. With the 50 ms pause a new one reaches the receiver about every 200 ms.
    ControllerHarness h({.retryDelay = 50ms, .errorDuration = 300ms, .searchGrace = 100ms, .connectTimeout = 150ms});
    h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), key);
    const DiscoveredReceiver den = receiverAt(QStringLiteral("Den"), silent.port());
    h.discover({den});

    // What the status says whenever a retry has just reached the receiver.
    QList<ControllerStatus> duringRetries;
    int seen = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The first connection is the original attempt, when the status may still say connecting.
        // Samples start with the second one, so three samples mean that at least four connections
        // came in.
        if (silent.connections() > seen) {
            seen = silent.connections();
            if (seen > 1)
                duringRetries.append(h.model.status());
        }
    });
    watch.start(1);
    h.model.select(den);

    ASSERT_TRUE(waitUntil([&] { return duringRetries.size() >= 3; }));
    // Two entries despite all those attempts: a retry must not switch the link back to connecting,
    // or the message would flicker.
    EXPECT_EQ(h.links, (QList<LinkState>{LinkState::connecting, LinkState::noAnswer}));
    for (const ControllerStatus &status : duringRetries)
        EXPECT_EQ(status, ControllerStatus{ControllerStatus::NoAnswer{QStringLiteral("Den")}});
}

TEST(ControllerModel, WrongKeyStaysKeyMismatchAndIsNeverRetried)
{
    ScriptedReceiver receiver(keyOf('x'));
    ControllerHarness h;
    h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), key);
    const DiscoveredReceiver den = receiverAt(QStringLiteral("Den"), receiver.port());
    h.discover({den});
    h.model.select(den);

    ASSERT_TRUE(receiver.accept());
    ASSERT_TRUE(h.waitForConnection(LinkState::keyMismatch));
    // An attempt would have to arrive within 500 ms to be seen here. Unlike a receiver that does
    // not answer, one with another key gets no automatic retry.
    EXPECT_FALSE(receiver.accept(500ms)) << "a wrong key was tried again";
    EXPECT_EQ(h.links, (QList<LinkState>{LinkState::connecting, LinkState::keyMismatch}));
    EXPECT_EQ(h.model.status(), ControllerStatus{ControllerStatus::KeyMismatch{QStringLiteral("Den")}});

    // Until the user acts: a manual retry with the right key stored connects.
    h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), keyOf('x'));
    // Changing the stored key does nothing by itself; retry() is what makes the model look it up
    // again.
    h.model.retry();
    ASSERT_TRUE(receiver.accept());
    ASSERT_TRUE(h.waitForConnection(LinkState::connected));
}

// A receiver that starts again with the key this computer holds announces
// itself anew: gone and back, or back on another port. Only then is the
// stored key tried again; an unchanged announcement changes nothing.
TEST(ControllerModel, KeyMismatchIsTriedAgainWhenTheReceiverAnnouncesItselfAnew)
{
    const PairingKey right = keyOf('x');
    ControllerHarness h;
    h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), right);
    {
        ScriptedReceiver stranger(keyOf('y'));
        const DiscoveredReceiver den = receiverAt(QStringLiteral("Den"), stranger.port());
        h.discover({den});
        h.model.select(den);
        ASSERT_TRUE(stranger.accept());
        ASSERT_TRUE(h.waitForConnection(LinkState::keyMismatch));
        // Same name, interface and port as before, so the model has no sign that the receiver
        // restarted.
        h.stream().report({den});
        EXPECT_FALSE(stranger.accept(300ms)) << "the same announcement again is no reason to retry";
    }

    struct Case {
        const char *name;
        bool goesAway;
    };
    for (const Case &c : {Case{"back on another port", false}, Case{"gone, then back", true}}) {
        SCOPED_TRACE(c.name);
        // Leaves the model on keyMismatch with the selection on a receiver of another key.
        ScriptedReceiver stranger(keyOf('y'));
        const DiscoveredReceiver old = receiverAt(QStringLiteral("Den"), stranger.port());
        h.stream().report({old});
        h.model.select(old);
        ASSERT_TRUE(stranger.accept());
        ASSERT_TRUE(h.waitForConnection(LinkState::keyMismatch));

        ScriptedReceiver now(right);
        // One case puts an empty report between the two announcements, the other goes straight
        // from the old port to the new one. Either change alone has to be enough for a new
        // attempt.
        if (c.goesAway)
            h.stream().report({});
        h.stream().report({receiverAt(QStringLiteral("Den"), now.port())});
        ASSERT_TRUE(now.accept());
        EXPECT_TRUE(h.waitForConnection(LinkState::connected));
    }
}

// In both modes this computer's own receiver is found too; it is not offered.
TEST(ControllerModel, ItsOwnReceiverIsLeftOutOfTheReceivers)
{
    ControllerHarness h;
    const DiscoveredReceiver den = receiverAt(QStringLiteral("Den"), 4000);
    const DiscoveredReceiver studio = receiverAt(QStringLiteral("Studio"), 4001);
    h.discover({den, studio});
    // The list has to shrink at once, without waiting for the next report.
    h.model.setOwnService(QStringLiteral("Studio"));
    EXPECT_EQ(h.model.receivers(), QList<DiscoveredReceiver>{den});
    h.stream().report({den, studio});
    EXPECT_EQ(h.model.receivers(), QList<DiscoveredReceiver>{den}) << "also in later reports";
    // No report follows this call, yet Studio must return. The model therefore has to keep its own
    // entry from the last report and filter it, not drop it for good.
    h.model.setOwnService(std::nullopt);
    EXPECT_EQ(h.model.receivers(), (QList<DiscoveredReceiver>{den, studio})) << "back once it no longer listens";
}

TEST(ControllerModel, ReceiverThatQuitsIsLostAndComesBackByItselfOnItsNewPort)
{
    auto first = ServedReceiver::start();
    ASSERT_TRUE(first);
    first->media->setNowPlaying(playing(QStringLiteral("Song"), QStringLiteral("io.mpv.Mpv")));
    // Copied now because first is destroyed below, and the test listens on this very port
    // afterwards.
    const quint16 oldPort = first->port;
    ControllerHarness h;
    h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), first->key);
    const DiscoveredReceiver den = receiverAt(QStringLiteral("Den"), oldPort);
    h.discover({den});
    h.model.select(den);
    ASSERT_TRUE(waitUntil([&] { return h.model.state().has_value(); }));

    first.reset();
    ASSERT_TRUE(waitUntil([&] { return h.links.contains(LinkState::lost); }));
    const qsizetype connected = h.links.indexOf(LinkState::connected);
    ASSERT_GE(connected, 0);
    // The entry right after connected must be lost, with no other state between. value() gives a
    // default instead of failing when the list ends there.
    EXPECT_EQ(h.links.value(connected + 1), LinkState::lost);
    EXPECT_FALSE(h.model.state());

    // Discovery notices it went; what now listens on its old port would
    // hang an attempt that went there.
    h.stream().report({});
    // Lets an attempt already on its way to the old port end before a listener that counts
    // connections takes that port over.
    runEventsFor(150ms);
    SilentReceiver oldAddress(oldPort);
    ASSERT_TRUE(oldAddress.listening());
    const auto second = ServedReceiver::start();
    ASSERT_TRUE(second);
    second->media->setNowPlaying(playing(QStringLiteral("Back again"), QStringLiteral("io.mpv.Mpv")));
    h.stream().report({receiverAt(QStringLiteral("Den"), second->port)});

    ASSERT_TRUE(h.waitForConnection(LinkState::connected));
    ASSERT_TRUE(waitUntil([&] { return h.model.state().has_value(); }));
    EXPECT_EQ(h.model.state()->nowPlaying->title, QStringLiteral("Back again"));
    EXPECT_EQ(oldAddress.connections(), 0);
    // den still holds the old port. The selection must compare equal to it after the move, so a
    // new port does not make it another receiver.
    EXPECT_EQ(h.model.selected(), den);
}

TEST(ControllerModel, SelectingAnotherReceiverDuringARetryPauseNeverConnectsToTheOldOne)
{
    SilentReceiver attic;
    ScriptedReceiver den(key);
    // A time-out of 100 ms brings noAnswer quickly, and the pause of 300 ms after it leaves room
    // to select Den before Attic is tried again.
    ControllerHarness h({.retryDelay = 300ms, .errorDuration = 300ms, .searchGrace = 100ms, .connectTimeout = 100ms});
    h.keyStore.keys.insert_or_assign(QStringLiteral("Attic"), key);
    h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), key);
    const DiscoveredReceiver atticEntry = receiverAt(QStringLiteral("Attic"), attic.port());
    const DiscoveredReceiver denEntry = receiverAt(QStringLiteral("Den"), den.port());
    h.discover({atticEntry, denEntry});

    h.model.select(atticEntry);
    ASSERT_TRUE(h.waitForConnection(LinkState::noAnswer));
    ASSERT_EQ(attic.connections(), 1);
    h.model.select(denEntry);
    ASSERT_TRUE(den.accept());
    ASSERT_TRUE(h.waitForConnection(LinkState::connected));
    // Past the old pause: neither the old receiver nor a second go at the new one.
    EXPECT_FALSE(den.accept(900ms));
    // The wait of 900 ms above spans three retry pauses of 300 ms, so a timer left over from Attic
    // would have raised this count to 2.
    EXPECT_EQ(attic.connections(), 1);
    EXPECT_EQ(h.model.connection(), LinkState::connected);
}

TEST(ControllerModel, PairingStoresTheKeyAndConnectsForgettingAsksAgain)
{
    const auto served = ServedReceiver::start();
    ASSERT_TRUE(served);
    ControllerHarness h;
    const DiscoveredReceiver den = receiverAt(QStringLiteral("Den"), served->port);
    EXPECT_FALSE(h.model.submitPairing(served->key.displayString())) << "nothing is selected";
    h.discover({den});

    h.model.select(den);
    ASSERT_TRUE(waitUntil([&] { return h.model.needsPairing(); }));
    EXPECT_EQ(h.model.connection(), LinkState::idle);
    // The name is remembered on selection, before any key exists or a connection has worked.
    EXPECT_EQ(h.defaults.string(AppSettings::lastReceiverNameKey), QStringLiteral("Den"));

    // A text that is no key is turned down at once: false comes back, the question stays open and
    // nothing reaches the store.
    EXPECT_FALSE(h.model.submitPairing(QStringLiteral("not a key")));
    EXPECT_TRUE(h.model.needsPairing());
    EXPECT_TRUE(h.keyStore.keys.empty());

    // Lower case has to be accepted too, and the key stored must equal the original whatever the
    // case it was typed in.
    EXPECT_TRUE(h.model.submitPairing(served->key.displayString().toLower()));
    ASSERT_TRUE(h.waitForConnection(LinkState::connected));
    EXPECT_FALSE(h.model.needsPairing());
    EXPECT_EQ(h.keyStore.keys.at(QStringLiteral("Den")), served->key);

    // Forgetting takes effect without a trip through the event loop: key, connection and state are
    // gone on return. The selection stays, so the model asks for a key again instead of for a
    // receiver.
    h.model.forgetSelected();
    EXPECT_TRUE(h.keyStore.keys.empty());
    EXPECT_EQ(h.model.connection(), LinkState::idle);
    EXPECT_TRUE(h.model.needsPairing());
    EXPECT_EQ(h.model.selected(), den);
    EXPECT_FALSE(h.model.state());
}

TEST(ControllerModel, RefusedSaveShowsTheErrorAndMakesNoAttempt)
{
    SilentReceiver den;
    ControllerHarness h;
    h.keyStore.refusal = QStringLiteral("The keyring is locked.");
    const DiscoveredReceiver entry = receiverAt(QStringLiteral("Den"), den.port());
    h.discover({entry});
    h.model.select(entry);
    ASSERT_TRUE(waitUntil([&] { return h.model.needsPairing(); }));

    // True means that the text was a key and was taken, not that it was saved. The store answers
    // later, and its refusal arrives through lastError.
    EXPECT_TRUE(h.model.submitPairing(key.displayString()));
    ASSERT_TRUE(waitUntil([&] { return h.model.lastError().has_value(); }));
    EXPECT_EQ(h.model.lastError(), ControllerModel::saveFailedPrefix + QStringLiteral("The keyring is locked."));
    // A connection made in spite of the refusal would need a moment to be counted.
    runEventsFor(100ms);
    EXPECT_EQ(den.connections(), 0);
    EXPECT_EQ(h.model.connection(), LinkState::idle);
    EXPECT_TRUE(h.model.needsPairing());
}

TEST(ControllerModel, EachOfTwoErrorsGetsItsFullTime)
{
    using namespace std::chrono;
    const milliseconds duration = 400ms;
    ControllerHarness h({.retryDelay = 50ms, .errorDuration = duration, .searchGrace = 100ms, .connectTimeout = 5s});
    const DiscoveredReceiver den = receiverAt(QStringLiteral("Den"), 9);
    h.discover({den});
    h.model.select(den);
    ASSERT_TRUE(waitUntil([&] { return h.model.needsPairing(); }));

    QElapsedTimer clock;
    clock.start();
    // One entry per change, with the text shown and the time since the clock started; an empty
    // optional marks the moment the message was cleared.
    QList<std::pair<std::optional<QString>, qint64>> shown;
    QObject::connect(&h.model, &ControllerModel::lastErrorChanged, &h.model,
                     [&] { shown.append({h.model.lastError(), clock.elapsed()}); });

    h.keyStore.refusal = QStringLiteral("first");
    ASSERT_TRUE(h.model.submitPairing(key.displayString()));
    // 400 ms * 2 / 5 is 160 ms, well inside the first message's time. If its timer kept running,
    // it would clear the second message after about 240 ms, short of the 395 ms asked for below.
    runEventsFor(duration * 2 / 5);
    h.keyStore.refusal = QStringLiteral("second");
    ASSERT_TRUE(h.model.submitPairing(key.displayString()));
    ASSERT_TRUE(waitUntil([&] { return shown.size() >= 2 && !shown.last().first; }));

    const QString second = ControllerModel::saveFailedPrefix + QStringLiteral("second");
    // At least three changes: first message, second message, cleared. The checks count from the
    // end, so a further change between the two messages does no harm.
    ASSERT_GE(shown.size(), 3);
    ASSERT_EQ(shown[shown.size() - 2].first, second);
    // Timers never fire early; a few milliseconds cover the clocks' rounding.
    EXPECT_GE(shown.last().second - shown[shown.size() - 2].second, duration.count() - 5)
        << "the first message's timer cleared the second";
    EXPECT_EQ(shown.first().first, ControllerModel::saveFailedPrefix + QStringLiteral("first"));
}

// A model connected to a receiver whose messages the test writes.
class ControllerMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp() makes GoogleTest skip the test body, so the tests below
        // may rely on a live connection.
        ASSERT_TRUE(h.connectToDen(receiver, key));
    }

    // Declared before the harness and so destroyed after it: the model goes first, while its
    // receiver still exists.
    ScriptedReceiver receiver{key};
    ControllerHarness h;
};

TEST_F(ControllerMessages, StatesKeepTheirArtworkAndImagesAndNamesAreDecoded)
{
    // The same item without an artwork of its own keeps the one it had; another item does not.
    ASSERT_TRUE(receiver.send(RemoteMessage::state(playingState(QStringLiteral("Song"), QStringLiteral("cover")))));
    RemoteState quieter = playingState(QStringLiteral("Song"), std::nullopt);
    // The changed volume marks the second state. Waiting for 0.25 makes sure the artwork is
    // checked after that state arrived, not while the first one with 0.5 still stands.
    quieter.volume = 0.25;
    ASSERT_TRUE(receiver.send(RemoteMessage::state(quieter)));
    ASSERT_TRUE(waitUntil([&] { return h.model.state() && h.model.state()->volume == 0.25; }));
    EXPECT_EQ(h.model.state()->nowPlaying->artworkID, QStringLiteral("cover"));
    ASSERT_TRUE(receiver.send(RemoteMessage::state(playingState(QStringLiteral("Other"), std::nullopt))));
    ASSERT_TRUE(waitUntil([&] { return h.model.state()->nowPlaying->title == QStringLiteral("Other"); }));
    EXPECT_FALSE(h.model.state()->nowPlaying->artworkID);

    const auto artworkChanges = countEmissions(h.model, &ControllerModel::artworkImagesChanged);
    ASSERT_TRUE(receiver.send(RemoteMessage::artwork({QStringLiteral("cover"), encoded("JPEG", qRgb(200, 0, 0))})));
    ASSERT_TRUE(receiver.send(RemoteMessage::appIcon(
        {QStringLiteral("io.mpv.Mpv"), QStringLiteral("mpv Media Player"), encoded("PNG", qRgb(0, 0, 200))})));
    // Messages are handled in the order they were sent, so once the app's name is there, the
    // artwork sent before it has been handled as well.
    ASSERT_TRUE(waitUntil([&] { return h.model.appNames().size() == 1; }));
    ASSERT_EQ(h.model.artworkImages().keys(), QStringList{QStringLiteral("cover")});
    EXPECT_EQ(h.model.artworkImages().first().size(), QSize(4, 4));
    EXPECT_EQ(h.model.appIcons().value(QStringLiteral("io.mpv.Mpv")).pixel(1, 1), qRgb(0, 0, 200));
    EXPECT_EQ(h.model.appNames().value(QStringLiteral("io.mpv.Mpv")), QStringLiteral("mpv Media Player"));

    // Bytes that are no image remove what the key held; the name stays new.
    ASSERT_TRUE(receiver.send(RemoteMessage::artwork({QStringLiteral("cover"), "not a jpeg"})));
    ASSERT_TRUE(receiver.send(
        RemoteMessage::appIcon({QStringLiteral("io.mpv.Mpv"), QStringLiteral("mpv"), "not a png"})));
    ASSERT_TRUE(waitUntil([&] { return h.model.appIcons().isEmpty(); }));
    EXPECT_TRUE(h.model.artworkImages().isEmpty());
    EXPECT_EQ(h.model.appNames().value(QStringLiteral("io.mpv.Mpv")), QStringLiteral("mpv"));
    // One change for the image that came and one for its removal; the app icons do not count here.
    EXPECT_EQ(*artworkChanges, 2);

    ASSERT_TRUE(receiver.send(RemoteMessage::error(QStringLiteral("Nothing is playing."))));
    ASSERT_TRUE(waitUntil([&] { return h.model.lastError().has_value(); }));
    EXPECT_EQ(h.model.lastError(), QStringLiteral("Nothing is playing."));
    // An error message from the receiver is something to show, not a reason to drop the
    // connection.
    EXPECT_EQ(h.model.connection(), LinkState::connected);
}

TEST_F(ControllerMessages, SeventeenthArtworkEmptiesTheMapFirst)
{
    const QByteArray jpeg = encoded("JPEG", qRgb(0, 120, 0));
    const auto changes = countEmissions(h.model, &ControllerModel::artworkImagesChanged);
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(receiver.send(RemoteMessage::artwork({QStringLiteral("art%1").arg(i), jpeg})));
    ASSERT_TRUE(waitUntil([&] { return h.model.artworkImages().size() == 16; }));

    ASSERT_TRUE(receiver.send(RemoteMessage::artwork({QStringLiteral("art16"), jpeg})));
    // The map cannot show when the last image is in by growing, as it falls from 16 entries to 1.
    // Exactly 17 emissions for 17 images also mean that emptying and adding are announced as one
    // change.
    ASSERT_TRUE(waitUntil([&] { return *changes == 17; }));
    EXPECT_EQ(h.model.artworkImages().keys(), QStringList{QStringLiteral("art16")});
}

TEST(ControllerModel, SendWhileNotConnectedDoesNothingAndQueuesNothing)
{
    ScriptedReceiver receiver(key);
    ControllerHarness h;
    h.model.send(RemoteCommand::play());
    h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), key);
    const DiscoveredReceiver den = receiverAt(QStringLiteral("Den"), receiver.port());
    h.discover({den});
    h.model.select(den);
    // The key comes through the event loop, so the model reaches connecting a little after
    // select(). This send falls between that point and the handshake, which starts with accept().
    ASSERT_TRUE(waitUntil([&] { return h.model.connection() == LinkState::connecting; }));
    h.model.send(RemoteCommand::stop());

    ASSERT_TRUE(receiver.accept());
    ASSERT_TRUE(h.waitForConnection(LinkState::connected));
    h.model.send(RemoteCommand::next());
    ASSERT_TRUE(waitUntil([&] { return !receiver.commands().isEmpty(); }));
    // Leaves time for a held-back play or stop to arrive after next; the list must still hold one
    // command.
    runEventsFor(50ms);
    EXPECT_EQ(receiver.commands(), QList<RemoteCommand>{RemoteCommand::next()});
    EXPECT_FALSE(h.model.lastError());

    h.model.shutdown();
    h.model.send(RemoteCommand::previous());
    runEventsFor(50ms);
    EXPECT_EQ(receiver.commands(), QList<RemoteCommand>{RemoteCommand::next()});
    EXPECT_FALSE(h.model.lastError());
}

TEST(ControllerModel, StartBrowsingTwiceStartsOneLoopAndRetryStartsAFreshOne)
{
    ControllerHarness h;
    const auto grace = countEmissions(h.model, &ControllerModel::searchGraceOverChanged);
    h.model.startBrowsing();
    h.model.startBrowsing();
    EXPECT_EQ(h.browses, 1);
    ASSERT_TRUE(waitUntil([&] { return h.model.searchGraceOver(); }));
    runEventsFor(200ms);
    // A second search loop would bring a grace period of its own and raise this to 2 during the
    // extra 200 ms.
    EXPECT_EQ(*grace, 1);

    h.stream().report({receiverAt(QStringLiteral("Den"), 9)});
    h.model.retry();
    // browses counts the streams ever made, streams holds those that still exist. Together they
    // tell a replaced stream from one added beside the old.
    EXPECT_EQ(h.browses, 2);
    EXPECT_EQ(h.streams.size(), 1) << "the first stream ends";
    EXPECT_FALSE(h.model.searchGraceOver());
    EXPECT_EQ(h.model.receivers().size(), 1) << "the list stays until the new stream reports";
}

TEST(ControllerModel, ShutdownDuringAPendingAttemptLeavesIdleForGood)
{
    SilentReceiver silent;
    ControllerHarness h({.retryDelay = 50ms, .errorDuration = 300ms, .searchGrace = 100ms, .connectTimeout = 100ms});
    h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), key);
    const DiscoveredReceiver den = receiverAt(QStringLiteral("Den"), silent.port());
    h.discover({den});
    h.model.select(den);
    // The receiver has taken the TCP connection but the handshake hangs, so shutdown() meets an
    // attempt in the middle, before its 100 ms time-out.
    ASSERT_TRUE(waitUntil([&] { return silent.connections() == 1; }));
    ASSERT_EQ(h.model.connection(), LinkState::connecting);

    h.model.shutdown();
    EXPECT_EQ(h.model.connection(), LinkState::idle);
    EXPECT_FALSE(h.model.selected());
    EXPECT_TRUE(h.model.receivers().isEmpty());
    EXPECT_TRUE(h.streams.isEmpty());
    const qsizetype changes = h.links.size();
    // A time-out of 100 ms and a pause of 50 ms would fit about three more attempts into this
    // wait, so a surviving timer would show in one of the two counts.
    runEventsFor(500ms);
    EXPECT_EQ(silent.connections(), 1);
    EXPECT_EQ(h.links.size(), changes);

    // Also while the key is still on its way from the store.
    h.discover({den});
    // The key store answers through the event loop, which does not run between these two calls.
    // Its answer thus comes after shutdown() and must not start a connection.
    h.model.select(den);
    h.model.shutdown();
    runEventsFor(300ms);
    EXPECT_EQ(silent.connections(), 1);
    EXPECT_EQ(h.model.connection(), LinkState::idle);
}

} // namespace
