/*
 * Runs update checkers against a local HTTP server with canned answers and compares the outcome
 * each one settles on. The fixture keeps the settings file and the server, and the checkers of one
 * test share both, so preferences and the time of the last check pass from one checker to the
 * next. Automatic checks start switched off, which leaves a test in charge of when a request goes
 * out. To show that a checker stays silent, a second, working checker is run to its answer and the
 * server's requests are counted.
 */
#include "Quenlark/AppUpdates.h"
#include "Quenlark/UserDefaults.h"
#include "support/CannedHttpServer.h"
#include "support/ScopedEnvironment.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace quenlark;
using namespace std::chrono_literals;
using quenlark::test::ScopedEnvironment;
using quenlark::test::waitUntil;

namespace {

using Kind = UpdateCheckOutcome::Kind;

// Builds the JSON by joining strings without escaping, so versions must be plain text. An empty
// list gives {"items":[]}, and "1.9.4" gets an address ending in quenlark-1.9.4.tar.gz.
QByteArray feed(std::initializer_list<const char *> versions)
{
    QByteArray items;
    for (const char *version : versions) {
        if (!items.isEmpty())
            items += ',';
        items += QByteArray(R"({"version":")") + version + R"(","url":"https://example.org/quenlark-)" + version
            + R"(.tar.gz"})";
    }
    return "{\"items\":[" + items + "]}";
}

class AppUpdatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        server = test::CannedHttpServer::start(&why);
        ASSERT_TRUE(server) << why.toStdString();
        // With automatic checks on, start() would send a request of its own and upset both the
        // request counts and the canCheck() test in checkOnce.
        ASSERT_TRUE(defaults.setBoolean(AppUpdates::automaticChecksKey, false).ok());
    }

    // Every checker made here takes itself for version 1.9.3, the version the feeds are measured
    // against. The timing holds first how long to wait for an answer, then the interval between
    // automatic checks.
    std::unique_ptr<AppUpdates> updates(QUrl feedUrl, UpdateCheckTiming timing = {200ms, 24h})
    {
        return std::make_unique<AppUpdates>(defaults, std::move(feedUrl), *AppVersion::parse(u"1.9.3"), timing);
    }

    QUrl feedUrl() const { return server->baseUrl().resolved(QUrl(QStringLiteral("/feed.json"))); }

    // Checks once by hand and answers what came of it.
    UpdateCheckOutcome checkOnce(AppUpdates &checker)
    {
        // Expects a checker with an address and no automatic check due. Otherwise start() would
        // already have a check running and canCheck() would be false on the next line.
        checker.start();
        EXPECT_TRUE(checker.canCheck());
        checker.checkForUpdates();
        EXPECT_FALSE(checker.canCheck()) << "no second check while one runs";
        // canCheck() turning true again marks the end of the check, whether it succeeded or
        // failed, so the outcome is read only after this.
        EXPECT_TRUE(waitUntil([&] { return checker.canCheck(); }));
        return checker.outcome();
    }

    // Asks by hand, then lets a checker that has the address check: by the
    // time it has its answer, `checker` would have had one too.
    void expectNothingFetchedBy(AppUpdates &checker)
    {
        // The caller must have switched automatic checks on and put a version newer than 1.9.3 in
        // the feed, because the control below is only started, not asked to check, and is awaited
        // until it reports an update.
        checker.checkForUpdates();
        auto control = updates(feedUrl());
        control->start();
        ASSERT_TRUE(waitUntil([&] { return control->outcome().kind == Kind::updateAvailable; }));
        // The one request is the control's own, so a second would have come from the checker under
        // test.
        EXPECT_EQ(server->requests().size(), 1);
        // No check is running here: false means that this checker cannot check at all, unlike in
        // checkOnce, where it means busy.
        EXPECT_FALSE(checker.canCheck());
        EXPECT_EQ(checker.outcome().kind, Kind::notChecked);
    }

    // Declared before defaults, whose path is built from it, and so removed only after defaults is
    // gone.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    std::unique_ptr<test::CannedHttpServer> server;
};

TEST_F(AppUpdatesTest, ReportsTheNewestVersionOnlyWhenItIsNewerThanThisBuild)
{
    struct Case {
        const char *name;
        QByteArray body;
        UpdateCheckOutcome expected;
    };
    const Case cases[] = {
        {"newer", feed({"1.9.4"}),
         {Kind::updateAvailable, "1.9.4", QUrl("https://example.org/quenlark-1.9.4.tar.gz"), {}}},
        {"newer by number, not by text", feed({"1.10"}),
         {Kind::updateAvailable, "1.10", QUrl("https://example.org/quenlark-1.10.tar.gz"), {}}},
        {"the newest of several", feed({"1.9.5", "2.0", "1.12.1"}),
         {Kind::updateAvailable, "2.0", QUrl("https://example.org/quenlark-2.0.tar.gz"), {}}},
        {"the same", feed({"1.9.3"}), {Kind::upToDate, {}, {}, {}}},
        {"the same with a trailing zero", feed({"1.9.3.0"}), {Kind::upToDate, {}, {}, {}}},
        {"older", feed({"1.9.2", "1.8.10", "0.99"}), {Kind::upToDate, {}, {}, {}}},
        {"no items", feed({}), {Kind::upToDate, {}, {}, {}}},
    };
    for (const Case &c : cases) {
        server->answer(QStringLiteral("/feed.json"), {200, c.body, {{"Content-Type", "application/json"}}, 0});
        auto checker = updates(feedUrl());
        EXPECT_EQ(checkOnce(*checker), c.expected) << c.name;
    }
}

TEST_F(AppUpdatesTest, AFeedThatIsNoFeedFailsReadably)
{
    const std::pair<const char *, QByteArray> cases[] = {
        {"not JSON", "<rss></rss>"},
        {"no item list", R"({"items":{"version":"2.0"}})"},
        {"a list at the top", R"([{"version":"2.0","url":"https://example.org/a"}])"},
        {"a version with letters", R"({"items":[{"version":"2.0-beta","url":"https://example.org/a"}]})"},
        {"an empty part", R"({"items":[{"version":"2..0","url":"https://example.org/a"}]})"},
        {"a number for the version", R"({"items":[{"version":2,"url":"https://example.org/a"}]})"},
        {"no address", R"({"items":[{"version":"2.0"}]})"},
        {"an address that is no web address", R"({"items":[{"version":"2.0","url":"file:///etc/passwd"}]})"},
    };
    for (const auto &[name, body] : cases) {
        server->answer(QStringLiteral("/feed.json"), {200, body, {}, 0});
        auto checker = updates(feedUrl());
        const UpdateCheckOutcome outcome = checkOnce(*checker);
        EXPECT_EQ(outcome.kind, Kind::failed) << name;
        // Only the start of the message is compared, as the rest may differ with what was wrong in
        // the feed.
        EXPECT_TRUE(outcome.description.startsWith(QStringLiteral("The update feed could not be read: ")))
            << name << ": " << outcome.description.toStdString();
    }
}

TEST_F(AppUpdatesTest, AServerThatFailsOrDoesNotAnswerFailsReadably)
{
    // The answer is held back far longer than the 100 ms this checker waits. The feed itself is
    // good, so only the delay can make the check fail.
    server->answer(QStringLiteral("/feed.json"), {200, feed({"2.0"}), {}, 5'000});
    auto silent = updates(feedUrl(), {100ms, 24h});
    EXPECT_EQ(checkOnce(*silent),
              (UpdateCheckOutcome{Kind::failed, {}, {}, QStringLiteral("The update server did not answer in time.")}));

    auto missing = updates(server->baseUrl().resolved(QUrl(QStringLiteral("/nothing-here.json"))));
    EXPECT_EQ(checkOnce(*missing),
              (UpdateCheckOutcome{Kind::failed, {}, {}, QStringLiteral("The update server answered with status 404.")}));

    // One byte over 1 MiB, 1048577 in all. Blanks are no JSON either, so the exact message also
    // shows that the size is judged before the content is parsed.
    server->answer(QStringLiteral("/huge.json"), {200, QByteArray(1024 * 1024 + 1, ' '), {}, 0});
    auto huge = updates(server->baseUrl().resolved(QUrl(QStringLiteral("/huge.json"))));
    EXPECT_EQ(checkOnce(*huge),
              (UpdateCheckOutcome{Kind::failed, {}, {}, QStringLiteral("The update feed is too large.")}));

    // Closing comes last because the checks above need the server to be listening.
    server->close();
    auto closed = updates(feedUrl());
    const UpdateCheckOutcome refused = checkOnce(*closed);
    EXPECT_EQ(refused.kind, Kind::failed);
    EXPECT_TRUE(refused.description.startsWith(QStringLiteral("Could not reach the update server: ")))
        << refused.description.toStdString();
}

TEST_F(AppUpdatesTest, WithoutAnAddressNothingIsEverFetched)
{
    // Switched on so that the missing address is the only thing that keeps start() from checking.
    ASSERT_TRUE(defaults.setBoolean(AppUpdates::automaticChecksKey, true).ok());
    server->answer(QStringLiteral("/feed.json"), {200, feed({"2.0"}), {}, 0});
    auto checker = updates(QUrl());
    checker->start();
    expectNothingFetchedBy(*checker);
}

TEST_F(AppUpdatesTest, UnderTheTestRunnerTheCheckerIsNeverStarted)
{
    ASSERT_TRUE(defaults.setBoolean(AppUpdates::automaticChecksKey, true).ok());
    server->answer(QStringLiteral("/feed.json"), {200, feed({"2.0"}), {}, 0});
    auto checker = updates(feedUrl());
    {
        // The variable is set only while start() runs. It must be gone again before the control in
        // expectNothingFetchedBy starts, or that one would not fetch either and the wait would
        // fail.
        ScopedEnvironment testRunner("XCTestConfigurationFilePath", QStringLiteral("/tmp/quenlark.xctestconfiguration"));
        checker->start();
    }
    expectNothingFetchedBy(*checker);
}

TEST_F(AppUpdatesTest, AutomaticChecksRunWhenTheLastOneIsOlderThanTheInterval)
{
    server->answer(QStringLiteral("/feed.json"), {200, feed({"1.9.3"}), {}, 0});

    // Off: starting fetches nothing, though it never checked.
    auto off = updates(feedUrl(), {1s, 500ms});
    // Started while the preference is still false. Switching it on below must not wake this
    // checker, which the count of one request and its notChecked outcome confirm.
    off->start();

    // On, never checked: at once, then again after the interval.
    ASSERT_TRUE(defaults.setBoolean(AppUpdates::automaticChecksKey, true).ok());
    auto on = updates(feedUrl(), {1s, 500ms});
    on->start();
    ASSERT_TRUE(waitUntil([&] { return on->outcome().kind == Kind::upToDate; }));
    EXPECT_EQ(server->requests().size(), 1) << "only the checker with automatic checks asked";
    EXPECT_TRUE(on->lastCheckTime().isValid());
    EXPECT_EQ(off->outcome().kind, Kind::notChecked);
    ASSERT_TRUE(waitUntil([&] { return server->requests().size() == 2; }));
    // Stops the repeated checks every 500 ms, which would otherwise keep adding to the count
    // compared below.
    on.reset();

    // The time of the last check outlives the checker: a new one with a day's
    // interval does not check again, and a later reader sees the time.
    const int before = int(server->requests().size());
    auto daily = updates(feedUrl(), {1s, 24h});
    daily->start();
    UserDefaults reader(defaults.path());
    EXPECT_TRUE(QDateTime::fromString(reader.string(AppUpdates::lastCheckKey).value_or(QString()), Qt::ISODateWithMs)
                    .isValid());
    // Its manual check gives daily time to have fetched too. The total may grow by one only, the
    // control's request.
    auto control = updates(feedUrl());
    EXPECT_EQ(checkOnce(*control).kind, Kind::upToDate);
    EXPECT_EQ(server->requests().size(), before + 1);
    EXPECT_EQ(daily->outcome().kind, Kind::notChecked);
}

TEST_F(AppUpdatesTest, PreferencesAreKeptInTheUserDefaults)
{
    // SetUp stored false, so the key has to go before the default value can show.
    ASSERT_TRUE(defaults.remove(AppUpdates::automaticChecksKey).ok());
    auto checker = updates(QUrl());
    EXPECT_TRUE(checker->automaticallyChecks());
    EXPECT_FALSE(checker->automaticallyDownloads());

    int changes = 0;
    QObject::connect(checker.get(), &AppUpdates::automaticallyDownloadsChanged, [&] { ++changes; });
    checker->setAutomaticallyChecks(false);
    checker->setAutomaticallyDownloads(true);
    // Setting the value it already has must not signal again, hence one change for two calls.
    checker->setAutomaticallyDownloads(true);
    EXPECT_EQ(changes, 1);

    // A second object on the same path sees what reached the file, not what the first one holds in
    // memory.
    UserDefaults reader(defaults.path());
    EXPECT_EQ(reader.boolean(AppUpdates::automaticChecksKey), false);
    EXPECT_EQ(reader.boolean(AppUpdates::automaticDownloadsKey), true);
}

} // namespace
