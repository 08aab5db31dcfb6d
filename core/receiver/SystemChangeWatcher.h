#pragma once

#include "receiver/ChangeWatcher.h"
#include "receiver/MprisChangeWatcher.h"
#include "receiver/SinkChangeWatcher.h"

#include <QString>

#include <memory>

namespace quenlark {

// What changes on this desktop: the players on the session bus and the sound
// server's default sink, watched together; each reports for itself when it
// cannot be heard.
class SystemChangeWatcher : public ChangeWatcher {
    Q_OBJECT
public:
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
};

} // namespace quenlark
