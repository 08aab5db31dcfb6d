/*
 * Checks the text printed for a state and for a list of receivers. The arguments go through
 * Invocation::parse(), and the query that results is given to CtlOutput with a hand-built state
 * and a fixed reading time. No receiver or network takes part, so the expected lines can be
 * written out exactly.
 */
#include "CtlOutput.h"

#include <gtest/gtest.h>

using namespace quenlark;

namespace {

const QDateTime readAt = QDateTime(QDate(2026, 12, 18), QTime(14, 0, 0), Qt::UTC);

Invocation query(const QStringList &arguments)
{
    Result<Invocation, QString> parsed = Invocation::parse(arguments);
    EXPECT_TRUE(parsed.ok()) << arguments.join(u' ').toStdString();
    // A failed parse is already recorded above; the empty Invocation lets the caller go on without
    // reading a value that is not there.
    return parsed ? std::move(parsed).value() : Invocation{};
}

} // namespace

// A query prints what it asks for; a field alone is a bare number, or
// nothing when it has no value (nothing plays).
TEST(CtlOutput, AQueryPrintsWhatItAsksFor)
{
    RemoteState playing;
    playing.nowPlaying = NowPlayingInfo{.bundleIdentifier = "mpv", .title = "Tone", .playing = false,
                                        .elapsedTime = 62.5, .duration = 300, .playbackRate = 0, .timestamp = readAt};
    playing.volume = 0.55;
    const RemoteState nothing;
    // The position 62.5 prints bare as a field, but as 1:02 through a template: one minute and two
    // seconds, the half second dropped.
    const std::vector<std::tuple<QStringList, RemoteState, QString>> cases = {
        {{"status"}, playing, "Paused"},
        {{"position"}, playing, "62.5"},
        {{"volume"}, playing, "0.55"},
        {{"position"}, nothing, ""},
        {{"position", "--format", "{{position}}"}, playing, "1:02"},
        {{"metadata", "title"}, nothing, ""},
    };
    for (const auto &[arguments, state, line] : cases)
        EXPECT_EQ(CtlOutput::stateLine(query(arguments), state, "Den", readAt), line) << arguments.join(u' ').toStdString();
    const QString json = CtlOutput::stateLine(query({"status", "--json"}), playing, "Den", readAt);
    EXPECT_TRUE(json.startsWith(u'{') && json.contains(QStringLiteral("\"receiver\":\"Den\"")) && !json.contains(u'\n'))
        << json.toStdString();
}

TEST(CtlOutput, TheReceiversAreOneLineEachOrOneJsonArray)
{
    DiscoveredReceiver den{"Den", {}, MacKind::iMac};
    den.endpoint.addresses = {QHostAddress("192.168.1.20"), QHostAddress("fe80::1")};
    den.endpoint.port = 40423;
    const DiscoveredReceiver attic{"Attic Box", {}, MacKind::macMini};
    // The plain lines separate name and kind by a tab, so a name with a space stays in one piece.
    // Addresses and port appear only in the JSON.
    EXPECT_EQ(CtlOutput::receiverLines({den, attic}, false), (QStringList{"Den\tiMac", "Attic Box\tmacMini"}));
    EXPECT_EQ(CtlOutput::receiverLines({den}, true),
              QStringList{R"([{"addresses":["192.168.1.20","fe80::1"],"kind":"iMac","name":"Den","port":40423}])"});
}
