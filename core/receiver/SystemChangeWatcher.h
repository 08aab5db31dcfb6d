#pragma once

#include "receiver/ChangeWatcher.h"
#include "receiver/MprisChangeWatcher.h"
#include "receiver/SinkChangeWatcher.h"

#include <QString>

#include <chrono>
#include <memory>

class QTimer;

namespace quenlark {

// What changes on this desktop: the players on the session bus and the sound
// server's default sink, watched together; each reports for itself when it
// cannot be heard. The sink's watch begins one turn of the event loop after
// the players', so that its libpulse set-up (a thread, a connection) does not
// hold up what the caller does next, a newcomer's first reading; and it ends
// `linger` after the last unwatch(), so that commands from the command line,
// each on a connection of its own, do not set it up anew each time.
class SystemChangeWatcher : public ChangeWatcher {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds linger{2000};

    // As MprisChangeWatcher and SinkChangeWatcher take them; empty for this
    // process's environment.
    explicit SystemChangeWatcher(QString busAddress = {}, QString soundServer = {}, QObject *parent = nullptr);
    // The players as `players` hears them.
    explicit SystemChangeWatcher(std::unique_ptr<ChangeWatcher> players, QString soundServer = {},
                                 QObject *parent = nullptr);

    void watch() override;
    void unwatch() override;

private:
    std::unique_ptr<ChangeWatcher> m_players;
    SinkChangeWatcher m_sinks;
    QTimer *m_sinksLater;
    QTimer *m_sinksEnd;
};

} // namespace quenlark
