/*
 * Joins two watchers into one by passing their three signals on as its own. The players follow
 * watch() and unwatch() at once, while the sinks follow through two single-shot timers, one for a
 * pending start and one for a pending end.
 */
#include "receiver/SystemChangeWatcher.h"

#include <QTimer>

namespace quenlark {

SystemChangeWatcher::SystemChangeWatcher(QString busAddress, QString soundServer, QObject *parent)
    : SystemChangeWatcher(std::make_unique<MprisChangeWatcher>(std::move(busAddress)), std::move(soundServer), parent)
{
}

SystemChangeWatcher::SystemChangeWatcher(std::unique_ptr<ChangeWatcher> players, QString soundServer,
                                         QObject *parent)
    : ChangeWatcher(parent), m_players(std::move(players)), m_sinks(std::move(soundServer)), m_sinksLater(new QTimer(this))
    , m_sinksEnd(new QTimer(this))
{
    for (ChangeWatcher *part : {m_players.get(), static_cast<ChangeWatcher *>(&m_sinks)}) {
        connect(part, &ChangeWatcher::changed, this, &ChangeWatcher::changed);
        connect(part, &ChangeWatcher::unavailable, this, &ChangeWatcher::unavailable);
        connect(part, &ChangeWatcher::available, this, &ChangeWatcher::available);
    }
    m_sinksLater->setSingleShot(true);
    m_sinksLater->setInterval(0);
    connect(m_sinksLater, &QTimer::timeout, &m_sinks, &SinkChangeWatcher::watch);
    m_sinksEnd->setSingleShot(true);
    m_sinksEnd->setInterval(linger);
    connect(m_sinksEnd, &QTimer::timeout, &m_sinks, &SinkChangeWatcher::unwatch);
}

void SystemChangeWatcher::watch()
{
    m_players->watch();
    // Still watching when the last unwatch() was a moment ago.
    if (!m_sinksEnd->isActive())
        m_sinksLater->start();
    // This has to come after the check above, which reads the pending end: a watch() within
    // `linger` finds the sinks still watched and merely cancels their end.
    m_sinksEnd->stop();
}

void SystemChangeWatcher::unwatch()
{
    m_players->unwatch();
    // When the start has not fired yet, cancelling it is enough, and no end is scheduled.
    if (m_sinksLater->isActive()) {
        m_sinksLater->stop();
        return;
    }
    m_sinksEnd->start();
}

} // namespace quenlark
