#include "receiver/SystemChangeWatcher.h"

namespace quenlark {

SystemChangeWatcher::SystemChangeWatcher(QString busAddress, QString soundServer, QObject *parent)
    : SystemChangeWatcher(std::make_unique<MprisChangeWatcher>(std::move(busAddress)), std::move(soundServer), parent)
{
}

SystemChangeWatcher::SystemChangeWatcher(std::unique_ptr<ChangeWatcher> players, QString soundServer,
                                         QObject *parent)
    : ChangeWatcher(parent), m_players(std::move(players)), m_sinks(std::move(soundServer))
{
    for (ChangeWatcher *part : {m_players.get(), static_cast<ChangeWatcher *>(&m_sinks)}) {
        connect(part, &ChangeWatcher::changed, this, &ChangeWatcher::changed);
        connect(part, &ChangeWatcher::unavailable, this, &ChangeWatcher::unavailable);
        connect(part, &ChangeWatcher::available, this, &ChangeWatcher::available);
    }
}

void SystemChangeWatcher::watch()
{
    m_players->watch();
    m_sinks.watch();
}

void SystemChangeWatcher::unwatch()
{
    m_players->unwatch();
    m_sinks.unwatch();
}

} // namespace quenlark
