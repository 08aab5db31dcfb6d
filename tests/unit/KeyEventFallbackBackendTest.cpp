/*
 * Exercises the key event backend without a display and without a token, where no player has to be
 * running. Toggling must then fail with accessibilityNeeded, and nowPlaying() must answer with
 * nothing. The results are checked straight after each call, so both tests also require the
 * callbacks to run before the call returns.
 */
#include "receiver/KeyEventFallbackBackend.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

using namespace quenlark;

namespace {

// Leaves the process without an X display for the scope.
class NoDisplay {
public:
    // The value and whether it was set are both read before the variable is removed, so an empty
    // DISPLAY can be told from an absent one.
    NoDisplay() : m_saved(qgetenv("DISPLAY")), m_wasSet(qEnvironmentVariableIsSet("DISPLAY"))
    {
        qunsetenv("DISPLAY");
    }
    ~NoDisplay()
    {
        if (m_wasSet)
            qputenv("DISPLAY", m_saved);
    }

private:
    QByteArray m_saved;
    bool m_wasSet;
};

} // namespace

TEST(KeyEventFallbackBackend, WithoutADisplayAsksForPermissionWhetherOrNotTheAppRuns)
{
    NoDisplay noDisplay;
    KeyEventFallbackBackend backend([] { return std::optional<QString>(); });
    // The test's own executable is certain to be running.
    const QString running = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    for (const QString &app : {running, QStringLiteral("org.quenlark.NotInstalled")}) {
        SCOPED_TRACE(app.toStdString());
        std::optional<Result<void>> outcome;
        backend.togglePlayPause(app, [&](Result<void> r) { outcome = std::move(r); });
        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(outcome->error(), Error(RemoteError::accessibilityNeeded()));
    }
}

TEST(KeyEventFallbackBackend, OnlyThePlexPlayerWithATokenAsksTheServer)
{
    int tokenAsked = 0;
    KeyEventFallbackBackend backend([&] {
        ++tokenAsked;
        return std::optional<QString>();
    });
    for (const QString &app : {QStringLiteral("com.spotify.client"), QStringLiteral("tv.plex.desktopx"),
                               QStringLiteral("tv.plex.desktop")}) {
        SCOPED_TRACE(app.toStdString());
        bool called = false;
        backend.nowPlaying(app, [&](std::optional<NowPlayingInfo> info) {
            called = true;
            EXPECT_EQ(info, std::nullopt);
        });
        EXPECT_TRUE(called);
    }
    // One call for three apps: the near miss with an extra x must not match.
    EXPECT_EQ(tokenAsked, 1);
}
