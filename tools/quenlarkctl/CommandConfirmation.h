#pragma once

#include "Quenlark/UserCommands.h"
#include "protocol/RemoteState.h"

#include <QDateTime>

namespace quenlark {

// Tells when a command sent to a receiver has run there, by the effect its
// row in UserCommands names. The protocol has no
// reply to a command; what the controller sees are states, and a reading that
// was under way when the command arrived may show the time before it. So a
// command counts as done at:
//  - the first state after sending that shows its effect, when the state
//    before did not show it yet (play after paused, a new title after next,
//    the asked volume); or
//  - the second state after sending: the receiver reads its state again after
//    every batch of commands and sends that reading even when nothing
//    changed, and it takes one reading at a time, so at most one reading
//    begun before the command can arrive ahead of it (while the command runs
//    within a poll interval and no state was on its way when it was sent;
//    otherwise the answer comes early, the command still runs); or
//  - the quiet period after the first state, when no second one comes: then
//    nothing changed and the first was the batch's own.
// An error message from the receiver ends the command as failed (the caller
// watches for it); no state at all within the caller's limit is no answer.
class CommandConfirmation {
public:
    // Position tolerance for seek and skip: players land close to, not on, the asked time.
    static constexpr double positionTolerance = 1.5;
    static constexpr double volumeTolerance = 0.015;

    // `before` is the last state received before sending, at `sentAt`.
    CommandConfirmation(GivenCommand command, RemoteState before, QDateTime sentAt);

    // Whether the command's effect can be told from a state at all: false when
    // the state before already shows it, or it depends on what the player does.
    bool expectsVisibleEffect() const { return m_visible; }

    // Feeds one state, received at `now`; true once the command counts as done.
    bool observe(const RemoteState &state, const QDateTime &now);
    // The quiet period has passed after at least one state; true once done.
    bool quiet();

private:
    bool shows(const RemoteState &state, const QDateTime &now) const;

    GivenCommand m_command;
    UserCommands::Effect m_effect;
    RemoteState m_before;
    QDateTime m_sentAt;
    bool m_visible = false;
    int m_seen = 0;
    bool m_done = false;
};

} // namespace quenlark
