#pragma once

#include "Quenlark/UserCommand.h"
#include "protocol/RemoteCommand.h"

#include <QKeySequence>
#include <QList>
#include <QString>

namespace quenlark {

class ControllerModel;
class UserDefaults;

// The system-wide shortcuts: the user commands that have a default
// combination in UserCommands. Stateless; the desktop application grabs the
// keys and calls trigger() on a press.
namespace Hotkeys {

// A shortcut as the Shortcuts tab lists it.
struct Listing {
    UserCommand command;
    QString label;
    friend bool operator==(const Listing &, const Listing &) = default;
};

// The shortcuts in listing order. The skip names stay whatever the lengths.
QList<UserCommand> commands();

// Ctrl+Alt+Super with the key, Shift too for the long skips; empty for a
// command that is no shortcut.
QKeySequence defaultCombination(UserCommand command);

// The shortcuts in order, labelled with these skip lengths in seconds.
QList<Listing> all(qint64 shortSeconds, qint64 longSeconds);

// What a press sends, with the skip lengths and the volume step as stored now.
RemoteCommand command(UserCommand command, const UserDefaults &defaults);

// The quenlarkctl command line that does what a press does, with the
// settings as stored now; for the desktop's own keyboard settings.
QString commandLine(UserCommand command, const UserDefaults &defaults);

// A press: on the controller's thread, the command is built from the
// settings of that moment and handed to ControllerModel::send, which drops it
// unless connected. May be called from any thread; `defaults` must outlive
// the controller.
void trigger(UserCommand command, ControllerModel &controller, const UserDefaults &defaults);

} // namespace Hotkeys

} // namespace quenlark
