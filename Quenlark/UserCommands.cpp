/*
 * Keeps one constant table that ties each user command to its shortcut, its label, its quenlarkctl
 * spelling and the remote command it becomes. The other functions find a command's row through
 * row() and work from its fields. A shortcut's path is fromSettings(), which reads the configured
 * amount and gives it a sign, then remote(), which hands that signed amount to the row's function;
 * commandLine() writes the same command as text. A new command needs a row here, or row() ends the
 * program.
 */
#include "Quenlark/UserCommands.h"

#include "Quenlark/AppSettings.h"

#include <QCoreApplication>

#include <cmath>

namespace quenlark::UserCommands {

namespace {

using namespace Qt::Literals::StringLiterals;

// Control-Option-Command on a Mac keyboard is Ctrl+Alt+Super here.
constexpr Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
// Adding Shift to the arrow chords picks the long skip instead of the short one.
constexpr Qt::KeyboardModifiers shiftChord = chord | Qt::ShiftModifier;
// Stands in the rows of commands that have no shortcut.
constexpr QKeyCombination none;

// The labels and summaries are looked up under this context.
constexpr char context[] = "quenlark::UserCommands";

// The shortcuts in the order the Shortcuts tab lists them, then the rest.
const Row table[] = {
    {UserCommand::playPause, "playPause"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Play / Pause"),
     chord | Qt::Key_Space, "play-pause"_L1, Unit::none, Form::absolute, Amount::none,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "play, or pause what plays"),
     [](double) { return RemoteCommand::togglePlayPause(); }, Effect::toggled},
    {UserCommand::back10, "back10"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Back %1 s"),
     chord | Qt::Key_Left, "position"_L1, Unit::seconds, Form::back, Amount::shortSkip,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "skip back that many seconds"),
     [](double seconds) { return RemoteCommand::skip(seconds); }, Effect::skipped},
    {UserCommand::forward10, "forward10"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Forward %1 s"),
     chord | Qt::Key_Right, "position"_L1, Unit::seconds, Form::ahead, Amount::shortSkip,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "skip ahead that many seconds"),
     [](double seconds) { return RemoteCommand::skip(seconds); }, Effect::skipped},
    {UserCommand::back20, "back20"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Back %1 s"),
     shiftChord | Qt::Key_Left, "position"_L1, Unit::seconds, Form::back, Amount::longSkip,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "skip back that many seconds"),
     [](double seconds) { return RemoteCommand::skip(seconds); }, Effect::skipped},
    {UserCommand::forward20, "forward20"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Forward %1 s"),
     shiftChord | Qt::Key_Right, "position"_L1, Unit::seconds, Form::ahead, Amount::longSkip,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "skip ahead that many seconds"),
     [](double seconds) { return RemoteCommand::skip(seconds); }, Effect::skipped},
    {UserCommand::stop, "stop"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Stop"),
     chord | Qt::Key_S, "stop"_L1, Unit::none, Form::absolute, Amount::none,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "stop playing"),
     [](double) { return RemoteCommand::stop(); }, Effect::stopped},
    {UserCommand::previous, "previous"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Previous"),
     chord | Qt::Key_Comma, "previous"_L1, Unit::none, Form::absolute, Amount::none,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "go to the previous item"),
     [](double) { return RemoteCommand::previous(); }, Effect::otherItem},
    {UserCommand::next, "next"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Next"),
     chord | Qt::Key_Period, "next"_L1, Unit::none, Form::absolute, Amount::none,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "go to the next item"),
     [](double) { return RemoteCommand::next(); }, Effect::otherItem},
    {UserCommand::volumeUp, "volumeUp"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Volume up"),
     chord | Qt::Key_Up, "volume"_L1, Unit::level, Form::ahead, Amount::volumeStep,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "turn the volume up by that much"),
     [](double delta) { return RemoteCommand::adjustVolume(delta); }, Effect::volumeMoved},
    {UserCommand::volumeDown, "volumeDown"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Volume down"),
     chord | Qt::Key_Down, "volume"_L1, Unit::level, Form::back, Amount::volumeStep,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "turn the volume down by that much"),
     [](double delta) { return RemoteCommand::adjustVolume(delta); }, Effect::volumeMoved},
    {UserCommand::play, "play"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Play"),
     none, "play"_L1, Unit::none, Form::absolute, Amount::none,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "play"),
     [](double) { return RemoteCommand::play(); }, Effect::playing},
    {UserCommand::pause, "pause"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Pause"),
     none, "pause"_L1, Unit::none, Form::absolute, Amount::none,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "pause"),
     [](double) { return RemoteCommand::pause(); }, Effect::paused},
    {UserCommand::seek, "seek"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Go to a position"),
     none, "position"_L1, Unit::seconds, Form::absolute, Amount::none,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "go to a position"),
     [](double to) { return RemoteCommand::seek(to); }, Effect::position},
    {UserCommand::setVolume, "setVolume"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Set the volume"),
     none, "volume"_L1, Unit::level, Form::absolute, Amount::none,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "set the volume"),
     [](double level) { return RemoteCommand::setVolume(level); }, Effect::volume},
    {UserCommand::mute, "mute"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Mute"),
     none, "mute"_L1, Unit::none, Form::absolute, Amount::none,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "mute the sound"),
     [](double) { return RemoteCommand::setMuted(true); }, Effect::muted},
    {UserCommand::unmute, "unmute"_L1, QT_TRANSLATE_NOOP("quenlark::UserCommands", "Unmute"),
     none, "unmute"_L1, Unit::none, Form::absolute, Amount::none,
     QT_TRANSLATE_NOOP("quenlark::UserCommands", "unmute the sound"),
     [](double) { return RemoteCommand::setMuted(false); }, Effect::unmuted},
};

// The size of a step as the settings hold it, without direction; fromSettings() adds the sign.
double setting(Amount amount, const UserDefaults &defaults)
{
    switch (amount) {
    // Covers seek and setVolume too: the settings hold no target for them, so their amount has to
    // come with the command itself.
    case Amount::none: return 0;
    case Amount::shortSkip: return double(AppSettings::integer(defaults, AppSettings::skipShortSeconds));
    case Amount::longSkip: return double(AppSettings::integer(defaults, AppSettings::skipLongSeconds));
    // The setting is a whole percentage while volume commands work in fractions: 5 becomes 0.05.
    case Amount::volumeStep: return double(AppSettings::integer(defaults, AppSettings::volumeStepPercent)) / 100;
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

// How an amount is written on the command line: "10", "0.05", without its sign.
QString amountText(double amount)
{
    // The sign is dropped because commandLine() writes the direction as a suffix. Six significant
    // digits without trailing zeros are kept, so 12.3456789 becomes 12.3457.
    return QString::number(std::abs(amount), 'g', 6);
}

} // namespace

std::span<const Row> rows()
{
    // The span refers to the static table, so it stays valid for the life of the program and its
    // order is the table's order.
    return table;
}

const Row &row(UserCommand command)
{
    // A linear search that returns a reference into the static table, so callers may hold on to
    // it. Should two rows name the same command, the first would win.
    for (const Row &row : table)
        if (row.command == command)
            return row;
    // Each value of UserCommand has its row: one without is a fault of this file.
    qFatal("UserCommands: no row for command %d", int(command));
}

RemoteCommand remote(const GivenCommand &given)
{
    // The amount arrives already signed, which lets one skip or volume function serve both
    // directions: back10 with -10 calls skip(-10). Rows for commands without an amount ignore the
    // argument.
    return row(given.command).remote(given.amount);
}

GivenCommand fromSettings(UserCommand command, const UserDefaults &defaults)
{
    const Row &shortcut = row(command);
    const double amount = setting(shortcut.amount, defaults);
    // With a short skip of 10 seconds, back10 gets -10 and forward10 gets 10; with a volume step
    // of 5 percent, volumeDown gets -0.05.
    return {command, shortcut.form == Form::back ? -amount : amount};
}

QString label(UserCommand command, qint64 shortSeconds, qint64 longSeconds)
{
    const Row &shortcut = row(command);
    // The lookup uses the text exactly as it stands in the table, with its %1, so the number may
    // only be filled in after translation.
    const QString text = QCoreApplication::translate(context, shortcut.label);
    switch (shortcut.amount) {
    // The number shown follows the setting, not the command's name: back10 with a short skip of 15
    // reads "Back 15 s".
    case Amount::shortSkip: return text.arg(shortSeconds);
    case Amount::longSkip: return text.arg(longSeconds);
    // These labels have no %1, and calling arg() on them would only log a warning.
    case Amount::none:
    case Amount::volumeStep: return text;
    }
    return text;
}

// Writes a command the way a user would type it: back10 with -10 gives "quenlarkctl position 10-",
// volumeUp with 0.05 gives "quenlarkctl volume 0.05+", seek to 90 gives "quenlarkctl position 90",
// and mute gives "quenlarkctl mute".
QString commandLine(const GivenCommand &given)
{
    const Row &spoken = row(given.command);
    QString line = "quenlarkctl "_L1 + spoken.verb;
    // Without a unit the amount is left out, whatever its value.
    if (spoken.unit == Unit::none)
        return line;
    line += u' ' + amountText(given.amount);
    // The suffix follows the row's form and not the sign of the amount, so the two must agree, as
    // they do in what fromSettings() returns for positive settings.
    if (spoken.form == Form::ahead)
        line += u'+';
    else if (spoken.form == Form::back)
        line += u'-';
    return line;
}

// Several commands share a verb and differ only in how the amount is written, as the skips and
// seek share "position". Each verb is listed once, where it first appears, so the sixteen rows
// give ten verbs. The views point at string literals and outlive the list.
QList<QLatin1StringView> verbs()
{
    QList<QLatin1StringView> verbs;
    for (const Row &row : table)
        if (!verbs.contains(row.verb))
            verbs.append(row.verb);
    return verbs;
}

} // namespace quenlark::UserCommands
