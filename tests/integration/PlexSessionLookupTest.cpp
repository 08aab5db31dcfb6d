/*
 * Runs PlexSessionLookup against a canned HTTP server whose answers are set per path before each
 * lookup. The lookup answers through a callback, so ask runs the event loop until that callback
 * comes and hands its value back as a plain result. The tests then compare the item and also the
 * requests the server recorded, because several rules are about what must not be sent. The server
 * must be started first, since the lookup is built from its base URL.
 */
#include "receiver/KeyEventFallbackBackend.h"
#include "receiver/PlexSessionLookup.h"

#include "support/CannedHttpServer.h"
#include "support/Wait.h"

#include <gtest/gtest.h>


using namespace quenlark;
using namespace quenlark::test;

namespace {

const QString token = QStringLiteral("s3cretPlexT0ken");
// A fixed clock reading, so that the timestamp in the reported item can be compared exactly.
const QDateTime answeredAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// Three sessions, of which the middle one is expected: the first plays on another machine, and the
// last is local but paused. The remote one comes first, so taking the first entry would fail the
// tests. localThumb becomes the track's parentThumb and differs from its own thumb, which shows
// which of the two is fetched.
QByteArray sessionsDocument(const QByteArray &localThumb = "/library/metadata/7/thumb/1")
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<MediaContainer size="3">
  <Video type="movie" title="On the big screen" viewOffset="1000" duration="5000" thumb="/remote/thumb">
    <Player address="192.168.1.40" state="playing" title="Living room TV"/>
  </Video>
  <Track type="track" title="Song" grandparentTitle="Band" viewOffset="65000" duration="200000"
         parentThumb=")" + localThumb + R"(" thumb="/library/metadata/8/thumb/1">
    <Player address="127.0.0.1" state="playing" title="This computer"/>
  </Track>
  <Track type="track" title="Earlier" viewOffset="1" duration="2">
    <Player address="::1" state="paused"/>
  </Track>
</MediaContainer>)";
}

CannedHttpServer::Response ok(QByteArray body)
{
    // Status, body, extra headers and the delay in milliseconds before the answer is sent.
    return {200, std::move(body), {}, 0};
}

template <typename Asker>
std::optional<NowPlayingInfo> ask(Asker start)
{
    // The outer optional tells whether the callback ran, the inner one is what it reported. With a
    // single optional, a lookup that never answers would look like one that found no item.
    std::optional<std::optional<NowPlayingInfo>> answer;
    start([&](std::optional<NowPlayingInfo> info) { answer = std::move(info); });
    // Far longer than the two seconds the lookup gives the server, so the lookup's own time limit
    // is what ends a slow case.
    waitUntil([&] { return answer.has_value(); }, 20s);
    EXPECT_TRUE(answer.has_value()) << "the lookup never answered";
    return answer.value_or(std::nullopt);
}

std::optional<NowPlayingInfo> lookUp(PlexSessionLookup &lookup)
{
    return ask([&](auto done) { lookup.nowPlaying(done); });
}

// Members are destroyed in reverse order, so the lookup goes before the token its callback reads
// and before the server it talks to.
struct Fixture {
    std::unique_ptr<CannedHttpServer> server;
    std::optional<QString> currentToken = token;
    std::unique_ptr<PlexSessionLookup> lookup;
};

// A lookup of a canned server; null when the server did not start.
std::unique_ptr<Fixture> startFixture()
{
    auto f = std::make_unique<Fixture>();
    QString why;
    f->server = CannedHttpServer::start(&why);
    // Not ASSERT_TRUE, because a fatal assertion can only be used in a function that returns void.
    // Callers check for null instead.
    EXPECT_TRUE(f->server) << why.toStdString();
    if (!f->server)
        return nullptr;
    // The token callback holds a plain pointer to the Fixture, which stays valid when the
    // unique_ptr is returned because the object itself does not move. It reads currentToken when
    // called, so a test can still change the token after this.
    f->lookup = std::make_unique<PlexSessionLookup>(
        f->server->baseUrl(), [f = f.get()] { return f->currentToken; }, [] { return answeredAt; });
    return f;
}

// A canned server alone; null when it did not start.
std::unique_ptr<CannedHttpServer> startServer()
{
    QString why;
    auto server = CannedHttpServer::start(&why);
    EXPECT_TRUE(server) << why.toStdString();
    return server;
}

} // namespace

TEST(PlexSessionLookup, ReportsTheLocalPlayerWithItsArtwork)
{
    auto f = startFixture();
    ASSERT_TRUE(f);
    f->server->answer("/status/sessions", ok(sessionsDocument()));
    f->server->answer("/library/metadata/7/thumb/1", ok("JPEG bytes"));

    NowPlayingInfo expected;
    expected.bundleIdentifier = QStringLiteral("tv.plex.desktop");
    expected.title = QStringLiteral("Song");
    expected.artist = QStringLiteral("Band");
    expected.playing = true;
    // Plex gives milliseconds and the item holds seconds: viewOffset 65000 becomes 65, and
    // duration 200000 becomes 200.
    expected.elapsedTime = 65;
    expected.duration = 200;
    expected.playbackRate = 1;
    expected.timestamp = answeredAt;
    expected.artworkData = QByteArray("JPEG bytes");
    EXPECT_EQ(lookUp(*f->lookup), expected);

    // Fatal, because the checks after the loop index the first two requests.
    ASSERT_EQ(f->server->requests().size(), 2);
    for (const CannedHttpServer::Request &request : f->server->requests()) {
        SCOPED_TRACE(request.target.toStdString());
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers.value("x-plex-token"), token.toUtf8());
        // The token may travel in its own header and nowhere else: not in the request target, nor
        // in the value of another header, which the inner loop checks.
        EXPECT_FALSE(request.target.contains(token.toUtf8()));
        EXPECT_FALSE(request.headers.contains("accept"));
        for (auto it = request.headers.begin(); it != request.headers.end(); ++it) {
            if (it.key() != "x-plex-token") {
                EXPECT_FALSE(it.value().contains(token.toUtf8())) << it.key().toStdString();
            }
        }
    }
    EXPECT_EQ(f->server->requests().at(0).target, "/status/sessions");
    EXPECT_EQ(f->server->requests().at(1).target, "/library/metadata/7/thumb/1");
}

// The lookup remembers one successfully fetched image by its path. The request counts add up over
// the steps: /a is fetched in step one and reused in step two, /b fails in step three, and step
// four still finds /a without a second request.
TEST(PlexSessionLookup, KeepsOneArtworkAndFetchesEachPathOnce)
{
    auto f = startFixture();
    ASSERT_TRUE(f);
    f->server->answer("/a", ok("image A"));
    f->server->answer("/b", {404, "gone", {}, 0});

    struct Step {
        QByteArray thumb;
        std::optional<QByteArray> artwork;
        int requestsOfA;
        int requestsOfB;
    };
    const Step steps[] = {
        {"/a", QByteArray("image A"), 1, 0},
        {"/a", QByteArray("image A"), 1, 0},
        {"/b", std::nullopt, 1, 1}, // a failed fetch keeps the entry it would have replaced
        {"/a", QByteArray("image A"), 1, 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.thumb.toStdString());
        // Replaces the previous sessions answer, so each step sees the same track with another
        // artwork path.
        f->server->answer("/status/sessions", ok(sessionsDocument(step.thumb)));
        const std::optional<NowPlayingInfo> info = lookUp(*f->lookup);
        ASSERT_TRUE(info.has_value());
        // Artwork that cannot be fetched costs only the image; the track itself is still reported.
        EXPECT_EQ(info->title, QStringLiteral("Song"));
        EXPECT_EQ(info->artworkData, step.artwork);
        EXPECT_EQ(f->server->requestsFor("/a").size(), step.requestsOfA);
        EXPECT_EQ(f->server->requestsFor("/b").size(), step.requestsOfB);
    }
}

TEST(PlexSessionLookup, EveryFailureGivesNoItem)
{
    struct Case {
        const char *name;
        std::optional<QString> token;
        CannedHttpServer::Response sessions;
        // Zero where the token is refused before anything is sent, one where the sessions were
        // asked for. One also means that neither a redirect nor the artwork was requested
        // afterwards.
        int requests;
    };
    // Several failing cases carry the good document, so a lookup that ignored the status, the
    // delay or the token would return an item and fail the test.
    const Case cases[] = {
        {"no token", std::nullopt, ok(sessionsDocument()), 0},
        {"an empty token", QString(), ok(sessionsDocument()), 0},
        {"a token that would break the header", QStringLiteral("abc\r\nX-Evil: 1"), ok(sessionsDocument()), 0},
        {"a wrong token", token, {401, "<html>Unauthorized</html>", {{"WWW-Authenticate", "Basic"}}, 0}, 1},
        {"a server error", token, {500, sessionsDocument(), {}, 0}, 1},
        {"a redirect is not followed", token, {302, {}, {{"Location", "/elsewhere"}}, 0}, 1},
        {"malformed XML", token, ok("<MediaContainer><Track title=\"x\">"), 1},
        {"no local session", token,
         ok(R"(<MediaContainer><Video><Player address="10.1.1.1" state="playing"/></Video></MediaContainer>)"), 1},
        {"an answer later than two seconds", token, {200, sessionsDocument(), {}, 3000}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so the request count starts at zero.
        auto f = startFixture();
    ASSERT_TRUE(f);
        f->currentToken = c.token;
        f->server->answer("/status/sessions", c.sessions);
        // A followed redirect would find a valid session here and show up both as an item and as a
        // second request.
        f->server->answer("/elsewhere", ok(sessionsDocument()));
        f->server->answer("/library/metadata/7/thumb/1", ok("JPEG bytes"));
        EXPECT_EQ(lookUp(*f->lookup), std::nullopt);
        EXPECT_EQ(f->server->requests().size(), c.requests);
    }
}

TEST(PlexSessionLookup, AServerThatIsNotThereGivesNoItem)
{
    auto f = startFixture();
    ASSERT_TRUE(f);
    // The lookup was built with this server's address, so it now asks where nobody answers.
    f->server->close();
    EXPECT_EQ(lookUp(*f->lookup), std::nullopt);
}

TEST(PlexSessionLookup, SendsTheTokenToNoOtherServer)
{
    auto elsewhere = startServer();
    ASSERT_TRUE(elsewhere);
    elsewhere->answer("/cover", ok("foreign image"));
    auto f = startFixture();
    ASSERT_TRUE(f);
    // An absolute URL as artwork path, pointing to a second server that would gladly answer it.
    const QByteArray foreign = elsewhere->baseUrl().toString().toUtf8() + "/cover";
    f->server->answer("/status/sessions", ok(sessionsDocument(foreign)));

    const std::optional<NowPlayingInfo> info = lookUp(*f->lookup);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->title, QStringLiteral("Song"));
    EXPECT_EQ(info->artworkData, std::nullopt);
    // The other server must not be contacted at all, not even without the token.
    EXPECT_TRUE(elsewhere->requests().isEmpty());
}

TEST(PlexSessionLookup, ALookupDestroyedWhileWaitingNeverAnswers)
{
    auto server = startServer();
    ASSERT_TRUE(server);
    // The answer is due after 500 ms. The lookup is destroyed after about 100 ms, and the 800 ms
    // that follow carry the test well past the moment the answer would have come.
    server->answer("/status/sessions", {200, sessionsDocument(), {}, 500});
    bool answered = false;
    {
        PlexSessionLookup lookup(server->baseUrl(), [] { return std::optional<QString>(token); });
        lookup.nowPlaying([&](std::optional<NowPlayingInfo>) { answered = true; });
        runEventsFor(100ms);
    }
    runEventsFor(800ms);
    EXPECT_FALSE(answered);
    // Shows that the request was really under way when the lookup was destroyed.
    EXPECT_EQ(server->requests().size(), 1);
}

TEST(PlexSessionLookup, TheFallbackPlayerAsksOnlyForThePlexDesktopPlayer)
{
    auto server = startServer();
    ASSERT_TRUE(server);
    server->answer("/status/sessions", ok(sessionsDocument()));
    KeyEventFallbackBackend backend(std::make_shared<PlexSessionLookup>(
        server->baseUrl(), [] { return std::optional<QString>(token); }));

    const std::optional<NowPlayingInfo> other =
        ask([&](auto done) { backend.nowPlaying(QStringLiteral("com.spotify.client"), done); });
    EXPECT_EQ(other, std::nullopt);
    // For another player's identifier the backend answers by itself, without asking the server.
    EXPECT_TRUE(server->requests().isEmpty());

    const std::optional<NowPlayingInfo> plex =
        ask([&](auto done) { backend.nowPlaying(QStringLiteral("tv.plex.desktop"), done); });
    ASSERT_TRUE(plex.has_value());
    EXPECT_EQ(plex->title, QStringLiteral("Song"));
    // Counts the sessions path alone, since the lookup may also have asked for the track's
    // artwork.
    EXPECT_EQ(server->requestsFor("/status/sessions").size(), 1);
}
