/*
 * Turns the server's sessions document into one now-playing item, with a second request for its
 * cover. nowPlaying() gets the token, fetch() makes the request, parse() picks a session and
 * found() maps its attributes; image() then supplies the cover. A failure before a session is
 * chosen gives no item, but a failed cover only leaves the item without artwork. m_artwork carries
 * the last fetched cover from one lookup to the next.
 */
#include "receiver/PlexSessionLookup.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cmath>

namespace quenlark {

namespace {

// Compared as text, so another spelling of a loopback address does not count as local.
const QStringList localAddresses = {QStringLiteral("127.0.0.1"), QStringLiteral("::1"),
                                    QStringLiteral("localhost")};

std::optional<QString> attribute(const QMap<QString, QString> &attributes, const QString &name)
{
    auto it = attributes.find(name);
    if (it == attributes.end())
        return std::nullopt;
    return *it;
}

// Milliseconds in an attribute, as seconds.
std::optional<double> seconds(const QMap<QString, QString> &attributes, const QString &name)
{
    const auto text = attribute(attributes, name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double milliseconds = text->toDouble(&ok);
    if (!ok || !std::isfinite(milliseconds))
        return std::nullopt;
    return milliseconds / 1000;
}

// A header value must stay one header: no control characters, nothing beyond ASCII.
bool isHeaderSafe(const QString &token)
{
    // An empty token passes this test, so the caller checks for that separately.
    return std::all_of(token.begin(), token.end(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

bool sameServer(const QUrl &a, const QUrl &b)
{
    // port() is -1 when the URL names none, so an explicit default port differs from an omitted
    // one. A relative path resolved against the base keeps the base's form and compares equal.
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

} // namespace

PlexSessionLookup::PlexSessionLookup(QUrl baseURL, std::function<std::optional<QString>()> token,
                                     std::function<QDateTime()> now, QObject *parent)
    : QObject(parent), m_baseURL(std::move(baseURL)), m_token(std::move(token)), m_now(std::move(now))
{
    // The server is on this computer: a proxy would only see the token.
    m_session.setProxy(QNetworkProxy::NoProxy);
}

void PlexSessionLookup::nowPlaying(Lookup<NowPlayingInfo> done)
{
    const std::optional<QString> token = m_token();
    if (!token || token->isEmpty() || !isHeaderSafe(*token))
        return done(std::nullopt);

    // The token is copied into the callback, so the cover is requested with the same one as the
    // sessions, and m_token is asked once per lookup.
    fetch(QStringLiteral("/status/sessions"), *token,
          [this, token = *token, done = std::move(done)](std::optional<QByteArray> data) {
              const std::optional<Found> f = data ? parse(*data) : std::nullopt;
              if (!f)
                  return done(std::nullopt);
              NowPlayingInfo info = f->info;
              info.bundleIdentifier = bundleIdentifier;
              // Taken before the cover is requested, so the time of the download does not separate
              // the timestamp from the elapsed time it belongs to.
              info.timestamp = m_now();
              if (!f->artworkPath)
                  return done(info);
              image(*f->artworkPath, token, [info, done](std::optional<QByteArray> artwork) mutable {
                  info.artworkData = std::move(artwork);
                  done(info);
              });
          });
}

std::optional<PlexSessionLookup::Found> PlexSessionLookup::parse(const QByteArray &data)
{
    const auto sessions = SessionsParser::parse(data);
    if (!sessions)
        return std::nullopt;

    const SessionsParser::Session *paused = nullptr;
    // A playing session ends the search at once, while a paused one is only remembered. Paused A,
    // then playing B gives B; paused A, then paused C gives A. Sessions in another state, or with
    // none, are passed over.
    for (const SessionsParser::Session &session : *sessions) {
        const auto address = attribute(session.player, QStringLiteral("address"));
        if (!address || !localAddresses.contains(*address))
            continue;
        const auto state = attribute(session.player, QStringLiteral("state"));
        if (state == QStringLiteral("playing"))
            return found(session);
        if (state == QStringLiteral("paused") && !paused)
            paused = &session;
    }
    if (!paused)
        return std::nullopt;
    return found(*paused);
}

PlexSessionLookup::Found PlexSessionLookup::found(const SessionsParser::Session &session)
{
    const auto &item = session.item;
    const bool playing = attribute(session.player, QStringLiteral("state")) == QStringLiteral("playing");

    Found f;
    f.info.bundleIdentifier = bundleIdentifier;
    f.info.title = attribute(item, QStringLiteral("title"));
    f.info.artist = attribute(item, QStringLiteral("grandparentTitle"));
    f.info.playing = playing;
    f.info.elapsedTime = seconds(item, QStringLiteral("viewOffset"));
    f.info.duration = seconds(item, QStringLiteral("duration"));
    f.info.playbackRate = playing ? 1 : 0;

    const bool track = attribute(item, QStringLiteral("type")) == QStringLiteral("track");
    // A track prefers its parent's picture and falls back to its own; anything else prefers its
    // own and falls back to the grandparent's.
    const QString first = track ? QStringLiteral("parentThumb") : QStringLiteral("thumb");
    const QString second = track ? QStringLiteral("thumb") : QStringLiteral("grandparentThumb");
    f.artworkPath = attribute(item, first);
    if (!f.artworkPath)
        f.artworkPath = attribute(item, second);
    return f;
}

void PlexSessionLookup::fetch(const QString &path, const QString &token, Lookup<QByteArray> done)
{
    const QUrl reference(path, QUrl::StrictMode);
    // A path starting with one slash replaces only the base's path, but "//other/x" or a complete
    // URL replaces the host too, which the check below catches.
    const QUrl url = m_baseURL.resolved(reference);
    // A path that names another server must not receive the token.
    if (!reference.isValid() || !url.isValid() || !sameServer(url, m_baseURL))
        return done(std::nullopt);

    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    // A redirect is an answer other than 200, and must not carry the token elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("X-Plex-Token", token.toUtf8());

    QNetworkReply *reply = m_session.get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        // The reply is still emitting its signal here and must not be deleted directly; it stays
        // readable until control is back in the event loop.
        reply->deleteLater();
        // Without any HTTP response the attribute is missing and reads as 0, which fails the test
        // for 200.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200)
            return done(std::nullopt);
        done(reply->readAll());
    });
}

void PlexSessionLookup::image(const QString &path, const QString &token, Lookup<QByteArray> done)
{
    // One cover is kept, keyed by path alone. A hit answers before this method returns, without a
    // request.
    if (m_artwork && m_artwork->path == path)
        return done(m_artwork->data);
    fetch(path, token, [this, path, done = std::move(done)](std::optional<QByteArray> data) {
        // A failed fetch leaves the earlier cover in place and is not remembered, so the next
        // lookup tries again.
        if (data)
            m_artwork = CachedArtwork{path, *data};
        done(std::move(data));
    });
}

} // namespace quenlark
