#pragma once

#include "Quenlark/UserCommand.h"
#include "protocol/RemoteCommand.h"

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <Qt>

#include <span>

namespace quenlark {

class UserDefaults;

// The catalogue of user commands, one row each: what the shortcuts, the
// Shortcuts tab, quenlarkctl's parser, help and completion, and its wait for
// a command's effect all read. Adding a command is adding a row (and its
// name to UserCommand).
namespace UserCommands {

// What a command's argument counts, on quenlarkctl's command line.
enum class Unit {
    none,    // no argument
    seconds, // a position or a skip
    level,   // a volume, 0 to 1
};

// How the argument is written: "30", "10+", "10-".
enum class Form {
    absolute,
    ahead, // the amount is positive
    back,  // the amount is negative
};

// The setting a shortcut takes its amount from; its sign comes from the form.
enum class Amount {
    none,
    shortSkip,  // seconds
    longSkip,   // seconds
    volumeStep, // a percent of the volume, as a level
};

// How a state shows that the command has run, given the state before it and
// the command's amount.
enum class Effect {
    playing,
    paused,
    toggled,      // playing after paused, or the other way round
    stopped,      // nothing plays
    otherItem,    // a different item than before, which needs one before
    position,     // at the amount, within the player's end
    skipped,      // the amount on from the position before, plus the time played since
    volume,       // at the amount, within 0 to 1
    volumeMoved,  // the amount on from the volume before
    muted,
    unmuted,
};

struct Row {
    UserCommand command;
    // Its name in the settings (a shortcut's recorded combination) and for
    // the accessibility tools.
    QLatin1StringView name;
    // The Shortcuts tab's title, untranslated; "%1" stands for a skip's seconds.
    const char *label;
    // A shortcut's default combination; none for a command quenlarkctl alone gives.
    QKeyCombination combination;
    QLatin1StringView verb;
    Unit unit;
    Form form;
    Amount amount;
    // What quenlarkctl --help says it does, untranslated.
    const char *summary;
    RemoteCommand (*remote)(double amount);
    Effect effect;

    bool isShortcut() const { return combination != QKeyCombination(); }
};

// Every row: the shortcuts in their listing order, then the rest.
std::span<const Row> rows();
const Row &row(UserCommand command);

// The command as sent.
RemoteCommand remote(const GivenCommand &given);

// The command as a shortcut gives it: with its amount from the settings as
// stored now.
GivenCommand fromSettings(UserCommand command, const UserDefaults &defaults);

// The shortcut's title with these skip lengths in seconds, translated.
QString label(UserCommand command, qint64 shortSeconds, qint64 longSeconds);

// The quenlarkctl command line that gives `given`: "quenlarkctl position 10+".
QString commandLine(const GivenCommand &given);

// The distinct verbs of quenlarkctl, in the catalogue's order.
QList<QLatin1StringView> verbs();

} // namespace UserCommands

} // namespace quenlark
