/*
 * Checks the table of global shortcuts row by row, then checks what a press really sends. The
 * first test needs no receiver: it holds names, key combinations, labels and commands against one
 * list of expected rows. The second runs a controller model against a scripted receiver and
 * changes the settings between presses, so each command received shows which settings were read.
 * Presses made too early are judged by their absence from the receiver's final list.
 */
#include "Quenlark/AppSettings.h"
#include "Quenlark/Hotkeys.h"
#include "Quenlark/UserCommands.h"
#include "models/ControllerHarness.h"

#include <gtest/gtest.h>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// The modifiers shared by all the defaults below; the two long skips add Shift, so they can use
// the same arrow keys as the short ones.
constexpr Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

struct ShortcutRow {
    UserCommand command;
    QString name; // as the settings keep it
    QKeyCombination combination;
    QString label; // with a short skip of 15 s and a long one of 45 s
    RemoteCommand sent; // with nothing stored
};

// The 10 and 20 in the names are fixed, while the labels follow the seconds passed in: back10
// reads "Back 15 s" for all(15, 45), yet sends skip(-10) as long as no setting is stored.
TEST(Hotkeys, NamesDefaultsLabelsAndCommandsInListingOrder)
{
    const QList<ShortcutRow> rows{
        {UserCommand::playPause, QStringLiteral("playPause"), chord | Qt::Key_Space, QStringLiteral("Play / Pause"),
         RemoteCommand::togglePlayPause()},
        {UserCommand::back10, QStringLiteral("back10"), chord | Qt::Key_Left, QStringLiteral("Back 15 s"), RemoteCommand::skip(-10)},
        {UserCommand::forward10, QStringLiteral("forward10"), chord | Qt::Key_Right, QStringLiteral("Forward 15 s"), RemoteCommand::skip(10)},
        {UserCommand::back20, QStringLiteral("back20"), chord | Qt::ShiftModifier | Qt::Key_Left, QStringLiteral("Back 45 s"),
         RemoteCommand::skip(-20)},
        {UserCommand::forward20, QStringLiteral("forward20"), chord | Qt::ShiftModifier | Qt::Key_Right, QStringLiteral("Forward 45 s"),
         RemoteCommand::skip(20)},
        {UserCommand::stop, QStringLiteral("stop"), chord | Qt::Key_S, QStringLiteral("Stop"), RemoteCommand::stop()},
        {UserCommand::previous, QStringLiteral("previous"), chord | Qt::Key_Comma, QStringLiteral("Previous"), RemoteCommand::previous()},
        {UserCommand::next, QStringLiteral("next"), chord | Qt::Key_Period, QStringLiteral("Next"), RemoteCommand::next()},
        {UserCommand::volumeUp, QStringLiteral("volumeUp"), chord | Qt::Key_Up, QStringLiteral("Volume up"),
         RemoteCommand::adjustVolume(0.05)},
        {UserCommand::volumeDown, QStringLiteral("volumeDown"), chord | Qt::Key_Down, QStringLiteral("Volume down"),
         RemoteCommand::adjustVolume(-0.05)},
    };
    // The directory is new and nothing is written to the settings file, so command() has only the
    // defaults to go by.
    QTemporaryDir dir;
    const UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));

    // Both lists are filled in row order, so comparing them below checks the order of the listing
    // as well as its contents.
    QList<UserCommand> commands;
    QList<Hotkeys::Listing> listed;
    for (const ShortcutRow &row : rows) {
        commands.append(row.command);
        listed.append({row.command, row.label});
        EXPECT_EQ(QString(UserCommands::row(row.command).name), row.name);
        EXPECT_EQ(Hotkeys::defaultCombination(row.command), QKeySequence(row.combination)) << row.name.toStdString();
        EXPECT_EQ(Hotkeys::command(row.command, defaults), row.sent) << row.name.toStdString();
    }
    EXPECT_EQ(Hotkeys::commands(), commands);
    EXPECT_EQ(Hotkeys::all(15, 45), listed);
    // Index 1 is back10, whose label takes the first argument.
    EXPECT_EQ(Hotkeys::all(10, 20)[1].label, QStringLiteral("Back 10 s"));
    EXPECT_TRUE(Hotkeys::defaultCombination(UserCommand::play).isEmpty()) << "quenlarkctl's alone";
}

TEST(Hotkeys, PressesSendWhatTheSettingsSayAtThatMomentAndNothingWhileNotConnected)
{
    const PairingKey key = keyOf('h');
    ScriptedReceiver receiver(key);
    ControllerHarness h;
    // No receiver is selected yet, so this press must vanish; a press kept for later would show up
    // as a play/pause in the final list.
    Hotkeys::trigger(UserCommand::playPause, h.model, h.defaults);
    h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), key);
    const DiscoveredReceiver den = receiverAt(QStringLiteral("Den"), receiver.port());
    h.discover({den});
    h.model.select(den);
    ASSERT_TRUE(waitUntil([&] { return h.model.connection() == LinkState::connecting; }));
    // The receiver has not accepted yet, so this press falls in the connecting state and must be
    // dropped too, not queued.
    Hotkeys::trigger(UserCommand::stop, h.model, h.defaults);
    runEventsFor(20ms);

    ASSERT_TRUE(receiver.accept());
    ASSERT_TRUE(h.waitForConnection(LinkState::connected));
    // Each press takes the settings as they are when it is handled.
    const auto press = [&](UserCommand shortcut) {
        // Waiting for the count to grow means that a setting changed after press() returns cannot
        // affect the command just sent.
        const qsizetype before = receiver.commands().size();
        Hotkeys::trigger(shortcut, h.model, h.defaults);
        return waitUntil([&] { return receiver.commands().size() > before; });
    };
    ASSERT_TRUE(press(UserCommand::forward10));
    ASSERT_TRUE(h.defaults.setInteger(AppSettings::skipShortSeconds.key, 30).ok());
    ASSERT_TRUE(press(UserCommand::forward10));
    // The step is limited: with 40 percent stored, the press below sends 0.25, not 0.4.
    ASSERT_TRUE(h.defaults.setInteger(AppSettings::volumeStepPercent.key, 40).ok());
    ASSERT_TRUE(press(UserCommand::volumeUp));
    // Leaves time for a surplus command to arrive before the exact comparison.
    runEventsFor(50ms);
    EXPECT_EQ(receiver.commands(), (QList<RemoteCommand>{RemoteCommand::skip(10), RemoteCommand::skip(30),
                                                         RemoteCommand::adjustVolume(0.25)}));
    EXPECT_FALSE(h.model.lastError());
}

} // namespace
