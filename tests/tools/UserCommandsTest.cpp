#include "CommandConfirmation.h"
#include "Invocation.h"
#include "StateFormat.h"

#include "Quenlark/AppSettings.h"
#include "Quenlark/UserCommands.h"
#include "Quenlark/UserDefaults.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quenlark;

namespace {

// A command as a user gives it, with an amount of its unit and form.
GivenCommand sample(const UserCommands::Row &row)
{
    const double amount = row.unit == UserCommands::Unit::seconds ? 30 : row.unit == UserCommands::Unit::level ? 0.25 : 0;
    return {row.command, row.form == UserCommands::Form::back ? -amount : amount};
}

Invocation parsedLine(const QString &line)
{
    const Result<Invocation, QString> parsed = Invocation::parse(line.split(u' ').mid(1));
    EXPECT_TRUE(parsed.ok()) << line.toStdString() << ": " << (parsed ? std::string() : parsed.error().toStdString());
    return parsed ? *parsed : Invocation{};
}

} // namespace

// Each row is found by its command, under a name of its own (the settings
// keep the shortcuts' combinations under it).
TEST(UserCommands, EveryCommandHasOneRowUnderItsOwnName)
{
    QSet<QString> names;
    for (std::size_t i = 0; i < UserCommands::rows().size(); ++i) {
        const auto command = UserCommand(i);
        const UserCommands::Row &row = UserCommands::row(command);
        EXPECT_EQ(row.command, command) << i;
        EXPECT_FALSE(names.contains(row.name)) << row.name.data();
        names.insert(row.name);
    }
}

// What a command line says is what the command does: the line the Shortcuts
// tab shows for a shortcut, read by quenlarkctl, sends what a press sends,
// and is confirmed by the same effect; so is every other command's line.
TEST(UserCommands, EachCommandLineReadsBackAsItsCommand)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    ASSERT_TRUE(defaults.setInteger(AppSettings::skipShortSeconds.key, 15).ok());
    ASSERT_TRUE(defaults.setInteger(AppSettings::skipLongSeconds.key, 45).ok());
    ASSERT_TRUE(defaults.setInteger(AppSettings::volumeStepPercent.key, 12).ok());
    for (const UserCommands::Row &row : UserCommands::rows()) {
        const GivenCommand given = row.isShortcut() ? UserCommands::fromSettings(row.command, defaults) : sample(row);
        const QString line = UserCommands::commandLine(given);
        const Invocation parsed = parsedLine(line);
        ASSERT_EQ(parsed.verb, Invocation::Verb::command) << line.toStdString();
        EXPECT_EQ(parsed.remoteCommand(), UserCommands::remote(given)) << line.toStdString();
        EXPECT_EQ(UserCommands::row(parsed.command->command).effect, row.effect) << line.toStdString();
    }
    EXPECT_EQ(UserCommands::commandLine(UserCommands::fromSettings(UserCommand::back20, defaults)),
              QStringLiteral("quenlarkctl position 45-"));
    EXPECT_EQ(UserCommands::commandLine(UserCommands::fromSettings(UserCommand::volumeUp, defaults)),
              QStringLiteral("quenlarkctl volume 0.12+"));
}

TEST(UserCommands, TheHelpShowsEveryVerbWithItsArguments)
{
    const QString help = Invocation::helpText();
    for (const char *line : {"  play-pause ", "  position SECONDS- ", "  position SECONDS+ ", "  position SECONDS ",
                             "  volume LEVEL ", "  mute ", "  unmute ", "  position  ", "  pair NAME KEY "})
        EXPECT_TRUE(help.contains(QLatin1String(line))) << line << "\n" << help.toStdString();
    EXPECT_EQ(help.count(QStringLiteral("position SECONDS+")), 1) << "the two skips are one on the command line";
}

namespace {

const QString bashCompletion = QStringLiteral("/usr/share/bash-completion/bash_completion");

// What the completion the build makes offers for `words`, as bash asks for
// it, after the shell code `before`.
QStringList completed(const QStringList &words, const QString &before = {})
{
    const QString script = before + QStringLiteral(
        "\nsource \"$1\"; source \"$2\"; shift 2\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
        "_quenlarkctl; printf '%s\\n' \"${COMPREPLY[@]}\"");
    QProcess bash;
    bash.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), script, QStringLiteral("bash"), bashCompletion,
                                                    QStringLiteral(QUENLARKCTL_COMPLETION)} + words);
    EXPECT_TRUE(bash.waitForFinished(30000)) << words.join(u' ').toStdString();
    return QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// The completion the build makes offers what quenlarkctl reads, as bash
// asks for it: the verbs after the options, the field names after metadata.
TEST(UserCommands, TheBashCompletionOffersTheVerbsAndFields)
{
    ASSERT_TRUE(QFile::exists(bashCompletion)) << "bash-completion is installed by make deps";
    const std::vector<std::pair<QStringList, QStringList>> cases = {
        {{"quenlarkctl", ""}, Invocation::verbs()},
        {{"quenlarkctl", "-r", "Den", "vol"}, {"volume"}},
        {{"quenlarkctl", "un"}, {"unmute"}},
        {{"quenlarkctl", "metadata", ""}, StateFormat::knownNames()},
        {{"quenlarkctl", "play", ""}, {}},
    };
    for (const auto &[words, offered] : cases)
        EXPECT_EQ(completed(words), offered) << words.join(u' ').toStdString();
    EXPECT_TRUE(Invocation::verbs().contains(QStringLiteral("play-pause")));
}

// A receiver's name is whatever a computer of the network advertises: the
// completion offers it quoted for the command line, and runs nothing in it.
TEST(UserCommands, TheBashCompletionOffersReceiverNamesAsTextQuoted)
{
    ASSERT_TRUE(QFile::exists(bashCompletion)) << "bash-completion is installed by make deps";
    QTemporaryDir dir;
    const QString ran = dir.filePath(QStringLiteral("ran"));
    const QString hostile = QStringLiteral("$(touch %1)").arg(ran);
    // quenlarkctl list as discovery prints it: the name, a tab, the kind.
    const QString list = QStringLiteral("quenlarkctl() { printf '%s\\tgeneric\\n' Den 'Living Room' '%1'; }").arg(hostile);
    const QString quotedHostile = QStringLiteral("\\$\\(touch\\ %1\\)").arg(ran);
    const std::vector<std::pair<QStringList, QStringList>> cases = {
        {{"quenlarkctl", "-r", ""}, {"Den", "Living\\ Room", quotedHostile}},
        {{"quenlarkctl", "--receiver", "Li"}, {"Living\\ Room"}},
        {{"quenlarkctl", "-r", "Living\\ R"}, {"Living\\ Room"}},
        {{"quenlarkctl", "pair", "\\$"}, {quotedHostile}},
        {{"quenlarkctl", "pair", "Den", ""}, {}},
    };
    for (const auto &[words, offered] : cases)
        EXPECT_EQ(completed(words, list).join(u'|').toStdString(), offered.join(u'|').toStdString())
            << words.join(u' ').toStdString();
    EXPECT_FALSE(QFile::exists(ran)) << "the completion ran what a name holds";
}
