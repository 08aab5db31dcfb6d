#pragma once

#include "protocol/NowPlayingInfo.h"
#include "protocol/Result.h"
#include "receiver/SessionsParser.h"

#include <QByteArray>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quenlark {

// Asks the Plex Media Server on this computer what a local player plays.
// Every failure gives no item. The token travels only in the "X-Plex-Token"
// header, and only to the base address's own host and port. Lives on one
// thread; its replies answer with this object as their context, so destroying
// it drops the lookups still waiting.
class PlexSessionLookup : public QObject {
    Q_OBJECT
public:
    static inline const QString bundleIdentifier = QStringLiteral("tv.plex.desktop");
    static constexpr int requestTimeoutMs = 2000;

    // The chosen session, before the request-time fields are filled in.
    struct Found {
        NowPlayingInfo info;
        std::optional<QString> artworkPath;
        friend bool operator==(const Found &, const Found &) = default;
    };

    // `token` is asked anew on every lookup.
    PlexSessionLookup(QUrl baseURL, std::function<std::optional<QString>()> token,
                      std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);

    void nowPlaying(Lookup<NowPlayingInfo> done);

    // The local session to report from a sessions document: the first playing
    // one, else the first paused one.
    static std::optional<Found> parse(const QByteArray &data);

private:
    struct CachedArtwork {
        QString path;
        QByteArray data;
    };

    void fetch(const QString &path, const QString &token, Lookup<QByteArray> done);
    void image(const QString &path, const QString &token, Lookup<QByteArray> done);
    static Found found(const SessionsParser::Session &session);

    QUrl m_baseURL;
    std::function<std::optional<QString>()> m_token;
    std::function<QDateTime()> m_now;
    QNetworkAccessManager m_session;
    std::optional<CachedArtwork> m_artwork;
};

} // namespace quenlark
