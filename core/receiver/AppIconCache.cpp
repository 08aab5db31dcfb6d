#include "receiver/AppIconCache.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace quenlark {

AppIconCache::AppIconCache(Loader loader, QObject *parent)
    : QObject(parent)
    , m_loader(std::move(loader))
{
    m_threads.setObjectName(QStringLiteral("quenlark.icons"));
}

void AppIconCache::icon(const QString &bundleIdentifier, Lookup<AppIcon> done)
{
    if (auto known = m_entries.constFind(bundleIdentifier); known != m_entries.cend()) {
        done(*known);
        return;
    }
    if (auto waiting = m_pending.find(bundleIdentifier); waiting != m_pending.end()) {
        waiting->push_back(std::move(done));
        return;
    }
    m_pending[bundleIdentifier].push_back(std::move(done));

    auto *watcher = new QFutureWatcher<std::optional<AppIcon>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, bundleIdentifier] {
        watcher->deleteLater();
        store(bundleIdentifier, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&m_threads, m_loader, bundleIdentifier));
}

void AppIconCache::store(const QString &bundleIdentifier, const std::optional<AppIcon> &icon)
{
    m_entries.insert(bundleIdentifier, icon);
    // Taking the list out first lets a callback call icon() again without altering the vector
    // being walked.
    const std::vector<Lookup<AppIcon>> waiters = m_pending.take(bundleIdentifier);
    for (const Lookup<AppIcon> &done : waiters)
        done(icon);
}

} // namespace quenlark
