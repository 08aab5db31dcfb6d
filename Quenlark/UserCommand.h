#pragma once

namespace quenlark {

// Every command a user gives the receiver: first the global shortcuts in the
// order the Shortcuts tab lists them, then those only quenlarkctl says.
// UserCommands holds what each one is.
enum class UserCommand {
    playPause,
    back10,
    forward10,
    back20,
    forward20,
    stop,
    previous,
    next,
    volumeUp,
    volumeDown,
    play,
    pause,
    seek,
    setVolume,
    mute,
    unmute,
};

// A user command as given: with the amount a shortcut takes from the settings
// or a command line spells out, signed (a skip back is negative); 0 for a
// command without one.
struct GivenCommand {
    UserCommand command;
    double amount = 0;
};

} // namespace quenlark
