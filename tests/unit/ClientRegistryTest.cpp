/*
 * Checks what a registry of clients sends to each of them and what it remembers between sends. The
 * main test is a table of scripts: every step is applied to a new registry whose clients are
 * recording channels, and afterwards the logs, the last broadcast state and the client count are
 * compared. The channels decode each line they get, so expectations read as short texts and every
 * line is also proved decodable. Two further tests look at what the logs cannot show: that a
 * broadcast shares its encoded bytes, and that closing happens once.
 */
#include "receiver/ClientRegistry.h"

#include "protocol/MessageCodec.h"
#include "protocol/Overloaded.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

using namespace quenlark;

namespace {

// Records what it is handed as short texts: "artwork a1", "icon music", "state Song".
class RecordingChannel : public ClientRegistry::Channel {
public:
    QStringList log;
    // The raw lines are kept beside the log because the test of shared encoding compares their
    // buffers. Appending a QByteArray shares its data instead of copying it, so the address
    // survives.
    QList<QByteArray> lines;
    int closes = 0;

    // The line is stored before it is decoded, so one that cannot be decoded is still in lines but
    // leaves no log entry. The assertion ends only this call, not the test that caused it.
    void sendLine(const QByteArray &line) override
    {
        lines.append(line);
        const Result<RemoteMessage> decoded = MessageCodec::decode(line);
        ASSERT_TRUE(decoded.ok()) << line.toStdString();
        const RemoteMessage &message = decoded.value();
        log.append(std::visit(Overloaded{
                                  [](const Artwork &a) { return "artwork " + a.id; },
                                  [](const AppIcon &i) { return "icon " + i.bundleIdentifier; },
                                  [](const RemoteState &s) {
                                      // A dash stands for nothing playing and a question mark for
                                      // a player without a title. The check of the last broadcast
                                      // uses the same texts.
                                      return "state " + (s.nowPlaying ? s.nowPlaying->title.value_or("?") : "-");
                                  },
                                  [](const auto &) { return QStringLiteral("other"); },
                              },
                              message.value));
    }
    void close() override { ++closes; }
};

// A reading: the title ("-" for nothing playing), and the ids of its artwork and icon ("" for none).
Snapshot snap(const QString &title, const QString &artwork = {}, const QString &icon = {})
{
    Snapshot s;
    if (title != "-") {
        s.state.nowPlaying = NowPlayingInfo{};
        s.state.nowPlaying->bundleIdentifier = icon;
        s.state.nowPlaying->title = title;
        // Without artwork the id stays absent instead of becoming an empty text, so the state does
        // not refer to an image.
        if (!artwork.isEmpty())
            s.state.nowPlaying->artworkID = artwork;
    } else if (!icon.isEmpty()) {
        // With nothing playing, the icon belongs to the ignored application, so its identifier
        // goes there and not into a player's details.
        s.state.ignoredApp = icon;
    }
    // The image bytes follow from the id ("a1" gives "jpeg a1"), so equal ids always mean equal
    // images in these tests.
    if (!artwork.isEmpty())
        s.artwork = Artwork{artwork, "jpeg " + artwork.toUtf8()};
    if (!icon.isEmpty())
        s.icon = AppIcon{icon, "Name", "png"};
    return s;
}

// The steps of a script, one type for each registry call. A client is named by a letter, which
// idOf turns into its id and the test into its channel.
struct Add { char client; };
struct Deliver { char client; Snapshot snapshot; };
struct Broadcast { Snapshot snapshot; bool force; };
struct Remove { char client; };
struct CloseAll {};
using Step = std::variant<Add, Deliver, Broadcast, Remove, CloseAll>;

struct Case {
    const char *name;
    std::vector<Step> steps;
    // Expected log for each client, in order of arrival. A client left out here is not checked.
    std::map<char, QStringList> logs;
    // Absent means that the registry remembers no broadcast, which differs from "-", a remembered
    // broadcast with nothing playing.
    std::optional<QString> last; // title of the last broadcast state
    qsizetype count;
};

// Puts the letter's character code into the last two hexadecimal digits, so equal letters give
// equal ids: 'A' is 65, or 41 in hexadecimal, and the id ends in 41.
QUuid idOf(char client)
{
    return QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000%1}").arg(int(client), 2, 16, QChar('0')));
}

} // namespace

TEST(ClientRegistry, SendsEachClientWhatItStillNeeds)
{
    const Snapshot song = snap("Song", "a1", "music");
    // Images come before the state that refers to them, and each client has its own memory of the
    // images it was sent. The last broadcast is shared, and a delivery leaves it alone: after
    // Deliver the same song is still new to Broadcast, so the state goes out a second time, but
    // the images do not.
    const Case cases[] = {
        {"first delivery sends artwork and icon even if others had them",
         {Add{'A'}, Deliver{'A', song}, Add{'B'}, Deliver{'B', song}},
         {{'A', {"artwork a1", "icon music", "state Song"}}, {'B', {"artwork a1", "icon music", "state Song"}}},
         std::nullopt, 2},
        {"delivering twice sends images once and the state twice",
         {Add{'A'}, Deliver{'A', song}, Deliver{'A', song}},
         {{'A', {"artwork a1", "icon music", "state Song", "state Song"}}}, std::nullopt, 1},
        {"new artwork once before its state; switching back sends none",
         {Add{'A'}, Add{'B'}, Broadcast{song, false}, Broadcast{snap("Other", "a2", "music"), false},
          Broadcast{song, false}},
         {{'A', {"artwork a1", "icon music", "state Song", "artwork a2", "state Other", "state Song"}},
          {'B', {"artwork a1", "icon music", "state Song", "artwork a2", "state Other", "state Song"}}},
         "Song", 2},
        {"an unchanged broadcast sends nothing, even to a client that never had it",
         {Add{'A'}, Broadcast{song, false}, Add{'B'}, Broadcast{song, false}},
         {{'A', {"artwork a1", "icon music", "state Song"}}, {'B', {}}}, "Song", 2},
        {"a forced broadcast goes to everybody",
         {Add{'A'}, Broadcast{song, false}, Add{'B'}, Broadcast{song, true}},
         {{'A', {"artwork a1", "icon music", "state Song", "state Song"}},
          {'B', {"artwork a1", "icon music", "state Song"}}},
         "Song", 2},
        {"a delivery does not change the last broadcast",
         {Add{'A'}, Deliver{'A', song}, Broadcast{song, false}},
         {{'A', {"artwork a1", "icon music", "state Song", "state Song"}}}, "Song", 1},
        {"removing the last client clears last",
         {Add{'A'}, Broadcast{song, false}, Remove{'A'}, Add{'B'}, Broadcast{song, false}},
         {{'A', {"artwork a1", "icon music", "state Song"}}, {'B', {"artwork a1", "icon music", "state Song"}}},
         "Song", 1},
        {"removing one of two keeps last",
         {Add{'A'}, Add{'B'}, Broadcast{song, false}, Remove{'A'}, Broadcast{song, false}},
         {{'A', {"artwork a1", "icon music", "state Song"}}, {'B', {"artwork a1", "icon music", "state Song"}}},
         "Song", 1},
        {"an unknown client gets nothing",
         {Add{'A'}, Deliver{'Z', song}, Remove{'Z'}},
         {{'A', {}}, {'Z', {}}}, std::nullopt, 1},
        {"adding an id again starts it afresh",
         {Add{'A'}, Deliver{'A', song}, Add{'A'}, Deliver{'A', song}},
         {{'A', {"artwork a1", "icon music", "state Song", "artwork a1", "icon music", "state Song"}}},
         std::nullopt, 1},
        {"nothing playing sends only the state; an ignored application's icon still goes",
         {Add{'A'}, Broadcast{snap("-"), false}, Broadcast{snap("-", "", "ignored.app"), false}},
         {{'A', {"state -", "icon ignored.app", "state -"}}}, "-", 1},
        {"closeAll on an empty registry", {CloseAll{}}, {}, std::nullopt, 0},
        {"closeAll forgets everybody and last",
         {Add{'A'}, Add{'B'}, Broadcast{song, false}, CloseAll{}, Broadcast{song, false}},
         {{'A', {"artwork a1", "icon music", "state Song"}}, {'B', {"artwork a1", "icon music", "state Song"}}},
         "Song", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClientRegistry registry;
        std::map<char, std::unique_ptr<RecordingChannel>> channels;
        auto channel = [&](char client) -> RecordingChannel & {
            // A letter keeps its channel for the whole case, so adding an id again continues the
            // same log and shows the images twice. The unique_ptr keeps the channel's address
            // fixed while the map grows, since the registry is given a bare pointer.
            auto &slot = channels[client];
            if (!slot)
                slot = std::make_unique<RecordingChannel>();
            return *slot;
        };
        for (const Step &step : c.steps) {
            std::visit(Overloaded{
                           [&](const Add &s) { registry.add(idOf(s.client), &channel(s.client)); },
                           [&](const Deliver &s) { registry.deliver(idOf(s.client), s.snapshot); },
                           [&](const Broadcast &s) { registry.broadcast(s.snapshot, s.force); },
                           [&](const Remove &s) { registry.remove(idOf(s.client)); },
                           [&](const CloseAll &) { registry.closeAll(); },
                       },
                       step);
        }
        for (const auto &[client, log] : c.logs)
            EXPECT_EQ(channel(client).log, log) << "client " << client;
        std::optional<QString> last;
        // Puts the remembered state into the texts of the table, keeping "no broadcast" apart from
        // "nothing playing".
        if (const auto &state = registry.last())
            last = state->nowPlaying ? state->nowPlaying->title.value_or("?") : QStringLiteral("-");
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(registry.count(), c.count);
    }
}

// Comparing constData compares addresses, not text. Equal addresses mean that all clients hold the
// same shared buffer, while a second encoding would have equal content at another address. The
// three lines are artwork, icon and state.
TEST(ClientRegistry, ABroadcastEncodesEachMessageOnceForEveryone)
{
    ClientRegistry registry;
    RecordingChannel a, b, c;
    registry.add(idOf('A'), &a);
    registry.add(idOf('B'), &b);
    registry.add(idOf('C'), &c);
    registry.broadcast(snap("Song", "a1", "music"), false);
    ASSERT_EQ(a.lines.size(), 3);
    for (const RecordingChannel *other : {&b, &c}) {
        ASSERT_EQ(other->lines.size(), 3);
        for (qsizetype i = 0; i < 3; ++i)
            EXPECT_EQ(other->lines[i].constData(), a.lines[i].constData()) << "message " << i << " encoded again";
    }
}

TEST(ClientRegistry, CloseAllClosesEveryConnectionOnce)
{
    ClientRegistry registry;
    RecordingChannel a, b;
    registry.add(idOf('A'), &a);
    registry.add(idOf('B'), &b);
    registry.closeAll();
    // The first call has already forgotten both clients, so this one must find nobody left to
    // close.
    registry.closeAll();
    EXPECT_EQ(a.closes, 1);
    EXPECT_EQ(b.closes, 1);
    EXPECT_EQ(registry.count(), 0);
}
