/*
 * Merges two sources of change notices: the bus watcher's signals are forwarded as they come, the
 * adapter's only while m_watching is set, and gaveUp moves a running watch over to the bus.
 */
#include "receiver/AdapterChangeWatcher.h"

namespace quenlark {

AdapterChangeWatcher::AdapterChangeWatcher(ResidentAdapter *adapter, QObject *parent)
    : ChangeWatcher(parent), m_adapter(adapter)
{
    connect(&m_bus, &ChangeWatcher::changed, this, &ChangeWatcher::changed);
    connect(&m_bus, &ChangeWatcher::unavailable, this, &ChangeWatcher::unavailable);
    connect(&m_bus, &ChangeWatcher::available, this, &ChangeWatcher::available);
    if (!adapter)
        return;
    connect(adapter, &ResidentAdapter::changed, this, [this] {
        if (m_watching)
            emit changed();
    });
    connect(adapter, &ResidentAdapter::gaveUp, this, [this] {
        if (m_watching)
            m_bus.watch();
    });
}

void AdapterChangeWatcher::watch()
{
    m_watching = true;
    if (m_adapter && m_adapter->available())
        m_adapter->setWatched(true);
    else
        m_bus.watch();
}

void AdapterChangeWatcher::unwatch()
{
    m_watching = false;
    if (m_adapter)
        m_adapter->setWatched(false);
    // Needed even with an adapter, since gaveUp may have moved the watch to the bus.
    m_bus.unwatch();
}

} // namespace quenlark
