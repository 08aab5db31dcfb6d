/*
 * Takes the shortcuts from the UserCommands table and turns a press into a remote command for the
 * controller. Both command() and commandLine() first resolve the command against the settings
 * through fromSettings, so with the same settings a press and its command line start from the same
 * resolved command.
 */
#include "Quenlark/Hotkeys.h"

#include "Quenlark/ControllerModel.h"
#include "Quenlark/UserCommands.h"

#include <QMetaObject>

namespace quenlark::Hotkeys {

QList<UserCommand> commands()
{
    QList<UserCommand> shortcuts;
    for (const UserCommands::Row &row : UserCommands::rows())
        if (row.isShortcut())
            shortcuts.append(row.command);
    return shortcuts;
}

QKeySequence defaultCombination(UserCommand command)
{
    const UserCommands::Row &row = UserCommands::row(command);
    return row.isShortcut() ? QKeySequence(row.combination) : QKeySequence();
}

QList<Listing> all(qint64 shortSeconds, qint64 longSeconds)
{
    QList<Listing> listed;
    for (UserCommand shortcut : commands())
        listed.append({shortcut, UserCommands::label(shortcut, shortSeconds, longSeconds)});
    return listed;
}

RemoteCommand command(UserCommand command, const UserDefaults &defaults)
{
    return UserCommands::remote(UserCommands::fromSettings(command, defaults));
}

QString commandLine(UserCommand command, const UserDefaults &defaults)
{
    return UserCommands::commandLine(UserCommands::fromSettings(command, defaults));
}

void trigger(UserCommand pressed, ControllerModel &controller, const UserDefaults &defaults)
{
    // Queued even on the controller's own thread, so trigger() returns before the settings are
    // read or anything is sent. A press still waiting when the controller is destroyed is dropped
    // with it.
    QMetaObject::invokeMethod(
        &controller, [pressed, &controller, &defaults] { controller.send(command(pressed, defaults)); },
        Qt::QueuedConnection);
}

} // namespace quenlark::Hotkeys
