#pragma once

#include "protocol/AppIcon.h"
#include "protocol/Result.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>
#include <vector>

namespace quenlark {

// Every application icon asked for, found or not, kept for the cache's life.
// The loader runs on a thread pool of the cache's own, its threads named
// "quenlark.icons", never on the caller's thread; requests for an identifier
// being loaded wait for that one load. Destroying the cache waits for a load
// under way.
class AppIconCache : public QObject {
    Q_OBJECT
public:
    // May be slow; called on pool threads.
    using Loader = std::function<std::optional<AppIcon>(const QString &bundleIdentifier)>;

    explicit AppIconCache(Loader loader, QObject *parent = nullptr);

    // A remembered answer is given before icon returns; otherwise `done` is
    // called later on this object's thread, and never if it is destroyed first.
    void icon(const QString &bundleIdentifier, Lookup<AppIcon> done);

private:
    void store(const QString &bundleIdentifier, const std::optional<AppIcon> &icon);

    Loader m_loader;
    QThreadPool m_threads;
    QHash<QString, std::optional<AppIcon>> m_entries;
    QHash<QString, std::vector<Lookup<AppIcon>>> m_pending;
};

} // namespace quenlark
