/*
 * Checks the table of shortcuts first and then what a press really sends. The first test compares
 * names, default key combinations, labels and commands with one list of rows, reading settings
 * from a file that was never written. The second presses shortcuts on a controller model and
 * compares the commands that a scripted receiver recorded, in order, so a press that should have
 * been dropped would show up as an extra entry.
 */
#include "Quenlark/AppSettings.h"
#include "Quenlark/Hotkeys.h"
#include "models/ControllerHarness.h"

#include <gtest/gtest.h>

using namespace quenlark;
using namespace quenlark::test;

namespace {

constexpr Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

struct ShortcutRow {
    QString name;
    QKeyCombination combination;
    QString label; // with a short skip of 15 s and a long one of 45 s
    RemoteCommand command; // with nothing stored
};

TEST(Hotkeys, NamesDefaultsLabelsAndCommandsInListingOrder)
{
    // The numbers in the names are fixed, while labels use the seconds passed to all() and
    // commands use the stored settings. So back10 is listed as "Back 15 s" here and still sends
    // skip(-10).
    const QList<ShortcutRow> rows{
        {QStringLiteral("playPause"), chord | Qt::Key_Space, QStringLiteral("Play / Pause"),
         RemoteCommand::togglePlayPause()},
        {QStringLiteral("back10"), chord | Qt::Key_Left, QStringLiteral("Back 15 s"), RemoteCommand::skip(-10)},
        {QStringLiteral("forward10"), chord | Qt::Key_Right, QStringLiteral("Forward 15 s"), RemoteCommand::skip(10)},
        {QStringLiteral("back20"), chord | Qt::ShiftModifier | Qt::Key_Left, QStringLiteral("Back 45 s"),
         RemoteCommand::skip(-20)},
        {QStringLiteral("forward20"), chord | Qt::ShiftModifier | Qt::Key_Right, QStringLiteral("Forward 45 s"),
         RemoteCommand::skip(20)},
        {QStringLiteral("stop"), chord | Qt::Key_S, QStringLiteral("Stop"), RemoteCommand::stop()},
        {QStringLiteral("previous"), chord | Qt::Key_Comma, QStringLiteral("Previous"), RemoteCommand::previous()},
        {QStringLiteral("next"), chord | Qt::Key_Period, QStringLiteral("Next"), RemoteCommand::next()},
        {QStringLiteral("volumeUp"), chord | Qt::Key_Up, QStringLiteral("Volume up"),
         RemoteCommand::adjustVolume(0.05)},
        {QStringLiteral("volumeDown"), chord | Qt::Key_Down, QStringLiteral("Volume down"),
         RemoteCommand::adjustVolume(-0.05)},
    };
    QTemporaryDir dir;
    const UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));

    QStringList names;
    QList<Hotkeys::Listing> listed;
    for (const ShortcutRow &row : rows) {
        names.append(row.name);
        listed.append({row.name, row.label});
        EXPECT_EQ(Hotkeys::defaultCombination(row.name), QKeySequence(row.combination)) << row.name.toStdString();
        EXPECT_EQ(Hotkeys::command(row.name, defaults), row.command) << row.name.toStdString();
    }
    EXPECT_EQ(Hotkeys::names(), names);
    EXPECT_EQ(Hotkeys::all(15, 45), listed);
    // Entry 1 is back10. Asking again with 10 and 20 shows that the label follows the arguments.
    EXPECT_EQ(Hotkeys::all(10, 20)[1].label, QStringLiteral("Back 10 s"));
    EXPECT_TRUE(Hotkeys::defaultCombination(QStringLiteral("rewind")).isEmpty());
    EXPECT_FALSE(Hotkeys::command(QStringLiteral("rewind"), defaults));
}

TEST(Hotkeys, PressesSendWhatTheSettingsSayAtThatMomentAndNothingWhileNotConnected)
{
    const PairingKey key = keyOf('h');
    ScriptedReceiver receiver(key);
    ControllerHarness h;
    // No receiver is selected yet. The press has to be dropped, not kept for later, or the final
    // list would begin with a play/pause command.
    Hotkeys::trigger(Hotkeys::playPause, h.model, h.defaults);
    h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), key);
    const DiscoveredReceiver den = receiverAt(QStringLiteral("Den"), receiver.port());
    h.discover({den});
    h.model.select(den);
    // The link stays at connecting because the receiver accepts only further down, so the stop
    // below is pressed between selection and connection.
    ASSERT_TRUE(waitUntil([&] { return h.model.connection() == LinkState::connecting; }));
    Hotkeys::trigger(Hotkeys::stop, h.model, h.defaults);
    runEventsFor(20ms);

    ASSERT_TRUE(receiver.accept());
    ASSERT_TRUE(h.waitForConnection(LinkState::connected));
    // Each press takes the settings as they are when it is handled.
    const auto press = [&](const QString &name) {
        // Counted before the press, so the wait ends on a command that arrived after it and the
        // next setting is changed only then.
        const qsizetype before = receiver.commands().size();
        Hotkeys::trigger(name, h.model, h.defaults);
        return waitUntil([&] { return receiver.commands().size() > before; });
    };
    ASSERT_TRUE(press(Hotkeys::forward10));
    ASSERT_TRUE(h.defaults.setInteger(AppSettings::skipShortSeconds.key, 30).ok());
    ASSERT_TRUE(press(Hotkeys::forward10));
    // A step of 40 percent would be 0.40, but the press is expected to send 0.25: a stored value
    // that is too large gets limited.
    ASSERT_TRUE(h.defaults.setInteger(AppSettings::volumeStepPercent.key, 40).ok());
    ASSERT_TRUE(press(Hotkeys::volumeUp));
    // Leaves time for a surplus command to arrive before the exact comparison.
    runEventsFor(50ms);
    EXPECT_EQ(receiver.commands(), (QList<RemoteCommand>{RemoteCommand::skip(10), RemoteCommand::skip(30),
                                                         RemoteCommand::adjustVolume(0.25)}));
    EXPECT_FALSE(h.model.lastError());
}

} // namespace
