#pragma once

#include "receiver/ChangeWatcher.h"
#include "receiver/MprisChangeWatcher.h"
#include "receiver/ResidentAdapter.h"

#include <QPointer>

namespace quenlark {

// Hears the players through the resident media adapter, which follows them
// on the session bus anyway: watching keeps the helper running and passes on
// its change notices; unwatching stops it. Once the helper is given up, the
// players are heard on a bus connection of our own instead.
class AdapterChangeWatcher : public ChangeWatcher {
    Q_OBJECT
public:
    explicit AdapterChangeWatcher(ResidentAdapter *adapter, QObject *parent = nullptr);

    void watch() override;
    void unwatch() override;

private:
    QPointer<ResidentAdapter> m_adapter;
    MprisChangeWatcher m_bus;
    bool m_watching = false;
};

} // namespace quenlark
