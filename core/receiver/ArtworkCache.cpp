#include "receiver/ArtworkCache.h"

#include "receiver/ArtworkProcessor.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace quenlark {

namespace {

std::optional<Artwork> artwork(const QString &id, const std::optional<QByteArray> &jpeg)
{
    if (!jpeg)
        return std::nullopt;
    return Artwork{id, *jpeg};
}

} // namespace

ArtworkCache::ArtworkCache(qsizetype capacity, Thumbnailer thumbnailer, QObject *parent)
    : QObject(parent)
    , m_capacity(std::max<qsizetype>(capacity, 1))
    , m_thumbnailer(thumbnailer ? std::move(thumbnailer) : [](const QByteArray &bytes) {
        return ArtworkProcessor::thumbnail(bytes, thumbnailPixels);
    })
{
    m_threads.setObjectName(QStringLiteral("quenlark.covers"));
}

void ArtworkCache::resolve(const QByteArray &bytes, Lookup<Artwork> done)
{
    const QString id = idOf(bytes);
    const auto hit = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.id == id; });
    if (hit != m_entries.end()) {
        done(artwork(hit->id, hit->jpeg));
        return;
    }
    if (auto waiting = m_pending.find(id); waiting != m_pending.end()) {
        waiting->push_back(std::move(done));
        return;
    }
    m_pending[id].push_back(std::move(done));

    auto *watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id] {
        watcher->deleteLater();
        store(id, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&m_threads, m_thumbnailer, bytes));
}

QString ArtworkCache::idOf(const QByteArray &bytes)
{
    // Polls mostly report the cover they reported last time; comparing costs
    // a fraction of hashing.
    if (m_lastId.isEmpty() || bytes != m_lastBytes) {
        // Bytes and id change together, since the id is returned for as long as the bytes match.
        m_lastBytes = bytes;
        m_lastId = ArtworkProcessor::id(bytes);
    }
    return m_lastId;
}

QList<QString> ArtworkCache::ids() const
{
    QList<QString> ids;
    for (const Entry &entry : m_entries)
        ids.append(entry.id);
    return ids;
}

void ArtworkCache::store(const QString &id, std::optional<QByteArray> jpeg)
{
    // A failed conversion takes a place too. With the default capacity of 8, the ninth entry
    // pushes out the first, whose cover is converted again if it returns.
    m_entries.push_back({id, jpeg});
    if (qsizetype(m_entries.size()) > m_capacity)
        m_entries.erase(m_entries.begin());

    // Removed before the callbacks run, so one that calls resolve() cannot change the list being
    // walked.
    const std::vector<Lookup<Artwork>> waiters = m_pending.take(id);
    const std::optional<Artwork> result = artwork(id, jpeg);
    for (const Lookup<Artwork> &done : waiters)
        done(result);
}

} // namespace quenlark
