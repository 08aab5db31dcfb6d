#pragma once

#include "protocol/Artwork.h"
#include "protocol/Result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>
#include <vector>

namespace quenlark {

// The last few covers as controllers are sent them, so that polling an
// unchanged cover costs one hash. Decoding and scaling run on a thread pool
// of the cache's own, its threads named "quenlark.covers", and never on the
// caller's thread; requests for bytes being converted wait for that one
// conversion. Undecodable covers are remembered too. Destroying the cache
// waits for a conversion under way.
class ArtworkCache : public QObject {
    Q_OBJECT
public:
    using Thumbnailer = std::function<std::optional<QByteArray>(const QByteArray &bytes)>;

    static constexpr qsizetype defaultCapacity = 8;
    static constexpr int thumbnailPixels = 256;

    // `thumbnailer` runs on pool threads; by default a 256-pixel JPEG.
    explicit ArtworkCache(qsizetype capacity = defaultCapacity, Thumbnailer thumbnailer = {},
                          QObject *parent = nullptr);

    // The artwork for these cover bytes, none when they cannot be converted.
    // A cached answer is given before resolve returns; otherwise `done` is
    // called later on this object's thread, and never if it is destroyed first.
    void resolve(const QByteArray &bytes, Lookup<Artwork> done);

    // The ids held, oldest first.
    QList<QString> ids() const;

private:
    struct Entry {
        QString id;
        std::optional<QByteArray> jpeg;
    };

    QString idOf(const QByteArray &bytes);
    void store(const QString &id, std::optional<QByteArray> jpeg);

    qsizetype m_capacity;
    Thumbnailer m_thumbnailer;
    QThreadPool m_threads;
    std::vector<Entry> m_entries;
    QHash<QString, std::vector<Lookup<Artwork>>> m_pending;
    QByteArray m_lastBytes;
    QString m_lastId;
};

} // namespace quenlark
