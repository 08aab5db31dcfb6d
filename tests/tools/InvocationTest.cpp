/*
 * Checks how command-line arguments become an Invocation or an error text. Invocation::parse()
 * takes the arguments without the program's name and gives a Result: on success the tests look at
 * the verb and the values that go with it, on failure at the message. Commands are compared as the
 * RemoteCommand they would send, and field names by rendering the format they produce.
 */
#include "Invocation.h"

#include <gtest/gtest.h>

using namespace quenlark;

namespace {

Invocation parsed(const QStringList &arguments)
{
    Result<Invocation, QString> result = Invocation::parse(arguments);
    EXPECT_TRUE(result.ok()) << arguments.join(' ').toStdString() << ": "
                             << (result ? std::string() : result.error().toStdString());
    // The failure is already recorded, so an empty Invocation is enough to let the remaining cases
    // run.
    return result ? std::move(result).value() : Invocation{};
}

} // namespace

TEST(Invocation, VerbsBecomeTheirCommands)
{
    // A sign behind the number makes it relative: "10+" skips 10 s forward and "2.5-" 2.5 s back,
    // while a bare "30" seeks to second 30. A sign in front would not do, as "-3" is read as an
    // option (see the usage errors below).
    const std::vector<std::pair<QStringList, RemoteCommand>> cases = {
        {{"play"}, RemoteCommand::play()},
        {{"pause"}, RemoteCommand::pause()},
        {{"play-pause"}, RemoteCommand::togglePlayPause()},
        {{"stop"}, RemoteCommand::stop()},
        {{"next"}, RemoteCommand::next()},
        {{"previous"}, RemoteCommand::previous()},
        {{"position", "30"}, RemoteCommand::seek(30)},
        {{"position", "10+"}, RemoteCommand::skip(10)},
        {{"position", "2.5-"}, RemoteCommand::skip(-2.5)},
        {{"volume", "0.5"}, RemoteCommand::setVolume(0.5)},
        {{"volume", "0.05+"}, RemoteCommand::adjustVolume(0.05)},
        {{"volume", "0.05-"}, RemoteCommand::adjustVolume(-0.05)},
        {{"mute"}, RemoteCommand::setMuted(true)},
        {{"unmute"}, RemoteCommand::setMuted(false)},
        {{"-r", "Den", "pause"}, RemoteCommand::pause()},
    };
    for (const auto &[arguments, command] : cases) {
        const Invocation invocation = parsed(arguments);
        EXPECT_EQ(invocation.verb, Invocation::Verb::command) << arguments.join(' ').toStdString();
        EXPECT_EQ(invocation.remoteCommand(), command) << arguments.join(' ').toStdString();
    }
}

TEST(Invocation, OptionsAndQueries)
{
    const Invocation direct = parsed({"--host", "10.0.0.2", "--port", "40423", "-r", "Den", "status", "--follow"});
    EXPECT_EQ(direct.verb, Invocation::Verb::query);
    EXPECT_EQ(direct.host, "10.0.0.2");
    EXPECT_EQ(direct.port, 40423);
    EXPECT_EQ(direct.targetName(), "Den");
    EXPECT_TRUE(direct.follow);

    // Without an argument "position" asks instead of commands, and rawField names the value to
    // print bare.
    const Invocation position = parsed({"position"});
    EXPECT_EQ(position.verb, Invocation::Verb::query);
    EXPECT_EQ(position.rawField, "position");

    const Invocation pair = parsed({"pair", "Living Room", "008j 4ct4 ank7 f24s naxw sqfe"});
    EXPECT_EQ(pair.verb, Invocation::Verb::pair);
    EXPECT_EQ(pair.pairName, "Living Room");
    // The key was typed in lower case with spaces, as one argument; it is shown in upper case with
    // dashes, so both spellings mean the same key.
    EXPECT_EQ(pair.pairKey->displayString(), "008J-4CT4-ANK7-F24S-NAXW-SQFE");

    // playerctl's names for the fields.
    EXPECT_EQ(parsed({"metadata", "xesam:title"}).format.render({{"title", "Tone"}}), "Tone");
    // Rendering against a single known field shows which one the name leads to: "mpris:length" has
    // to pick `duration`, and 65 s comes out as 1:05.
    EXPECT_EQ(parsed({"metadata", "mpris:length"}).format.render({{"duration", 65}}), "1:05");
    // The two parses are compared with each other, so this holds that the option changes
    // something, not which value it gives.
    EXPECT_FALSE(parsed({"--follow", "status"}).reconnect == parsed({"--follow", "--no-reconnect", "status"}).reconnect);

    EXPECT_EQ(parsed({"list", "--json"}).verb, Invocation::Verb::list);
    EXPECT_EQ(parsed({"--help"}).verb, Invocation::Verb::help);
}

TEST(Invocation, UsageErrorsSayWhatIsWrong)
{
    // Each text is only a part of the expected message, compared without regard to case. Several
    // cases lie just beside a valid form: 1.5 is a number but above 1, "10++" has one sign too
    // many, the second pairing key is one character short, and 70000 is above 65535. "nan" is
    // there because common number parsers accept it.
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{}, "Say what to do"},
        {{"dance"}, "Unknown command \"dance\""},
        {{"play", "now"}, "\"play\" takes no argument."},
        {{"volume", "1.5"}, "A volume is a number from 0 to 1"},
        {{"volume", "loud"}, "A volume is a number from 0 to 1"},
        {{"position", "-3"}, "Unknown option"},
        {{"position", "nan"}, "A position is a number of seconds"},
        {{"position", "10++"}, "A position is a number of seconds"},
        {{"pair", "Den", "not-a-key"}, "That is not a pairing key"},
        {{"pair", "Den", "008J-4CT4-ANK7-F24S-NAXW-SQF"}, "That is not a pairing key"},
        {{"--key", "hello", "play"}, "That is not a pairing key"},
        {{"--host", "h", "play"}, "--host and --port go together."},
        {{"--host", "h", "--port", "70000", "play"}, "The port is a number from 1 to 65535."},
        {{"--follow", "play"}, "--follow goes with"},
        {{"--json", "pause"}, "--format and --json go with"},
        {{"metadata", "lyrics"}, "Unknown field \"lyrics\""},
        {{"--format", "{{title}", "status"}, "without \"}}\""},
        {{"--bogus", "play"}, "Unknown option 'bogus'."},
        {{"status", "-r"}, "Missing value after '-r'."},
        {{"--no-reconnect", "status"}, "--no-reconnect goes with --follow."},
    };
    for (const auto &[arguments, message] : cases) {
        const Result<Invocation, QString> result = Invocation::parse(arguments);
        // Has to stop the test here, since error() below can be read only when the parse failed.
        ASSERT_FALSE(result.ok()) << arguments.join(' ').toStdString();
        EXPECT_TRUE(result.error().contains(message, Qt::CaseInsensitive))
            << arguments.join(' ').toStdString() << ": " << result.error().toStdString();
        // Catches a full stop added to a message that already ends in one.
        EXPECT_FALSE(result.error().endsWith("..")) << result.error().toStdString();
    }
}
