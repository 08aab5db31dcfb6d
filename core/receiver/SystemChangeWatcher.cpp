/*
 * Joins the player and sink watchers into one by relaying their signals as its own and passing
 * each call on to both.
 */
#include "receiver/SystemChangeWatcher.h"

namespace quenlark {

SystemChangeWatcher::SystemChangeWatcher(QString busAddress, QString soundServer, QObject *parent)
    : ChangeWatcher(parent), m_players(std::move(busAddress)), m_sinks(std::move(soundServer))
{
    // The casts give both members one pointer type, without which the braced list has no deducible
    // element type.
    for (ChangeWatcher *part : {static_cast<ChangeWatcher *>(&m_players), static_cast<ChangeWatcher *>(&m_sinks)}) {
        connect(part, &ChangeWatcher::changed, this, &ChangeWatcher::changed);
        connect(part, &ChangeWatcher::unavailable, this, &ChangeWatcher::unavailable);
    }
}

void SystemChangeWatcher::watch()
{
    m_players.watch();
    m_sinks.watch();
}

void SystemChangeWatcher::unwatch()
{
    m_players.unwatch();
    m_sinks.unwatch();
}

} // namespace quenlark
