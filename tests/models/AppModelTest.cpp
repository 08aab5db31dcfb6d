/*
 * Checks how AppModel turns the stored mode into running roles and keeps both in step when the
 * mode changes. The models are real, but discovery, keys, adapter paths and the login item are
 * replaced, and both roles write their starts and stops into one log, so the order across them can
 * be compared. launch() builds a controller and a receiver and puts an AppModel over them; what a
 * test wants stored has to be written before that call.
 */
#include "Quenlark/AppModel.h"
#include "Quenlark/AppSettings.h"
#include "Quenlark/ControllerModel.h"
#include "Quenlark/LoginItemControlling.h"
#include "Quenlark/ReceiverModel.h"
#include "Quenlark/UserDefaults.h"
#include "models/ControllerHarness.h"
#include "models/FakeLoginItem.h"
#include "receiver/AdapterPaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Both roles with fakes at their edges; `log` says when a role started or
// stopped, in order.
class AppModelTest : public ::testing::Test {
protected:
    std::unique_ptr<AppModel> launch()
    {
        controller = std::make_unique<ControllerModel>(
            keys, defaults, ControllerModel::Durations{}, [this](QObject *owner, ControllerModel::Deliver) {
                ++streamsMade;
                // Nothing asks the controller whether it runs: its stream stands for it. The
                // stream belongs to the owner the model passes in, and its destruction is what
                // logs the stop.
                auto *stream = new FakeBrowser(owner);
                QObject::connect(stream, &QObject::destroyed, [this] { log << "controller stopped"; });
                log << "controller started";
            });
        ReceiverEnvironment environment;
        environment.adapterPaths = [] { return std::optional<AdapterPaths>(); };
        receiver = std::make_unique<ReceiverModel>(std::make_unique<MemoryKeyStore>(), environment);
        // Connected before the AppModel is made, because that already starts the roles of the
        // stored mode; connected later, the log would miss the first start.
        QObject::connect(receiver.get(), &ReceiverModel::statusChanged, [this] {
            if (receiver->status() == ReceiverModel::Status::starting())
                log << "receiver started";
            else if (receiver->status() == ReceiverModel::Status::stopped())
                log << "receiver stopped";
        });
        return std::make_unique<AppModel>(*controller, *receiver, defaults, loginItem);
    }

    bool receiverRuns() const { return !(receiver->status() == ReceiverModel::Status::stopped()); }

    // Members are built in this order: the path needs the folder, and the settings need the path.
    QTemporaryDir dir;
    QString settingsPath = dir.filePath(QStringLiteral("settings.json"));
    UserDefaults defaults{settingsPath};
    MemoryKeyStore keys;
    FakeLoginItem loginItem;
    // Before the models, which report into it while they go.
    int streamsMade = 0;
    QStringList log;
    std::unique_ptr<ControllerModel> controller;
    std::unique_ptr<ReceiverModel> receiver;
};

TEST_F(AppModelTest, FirstLaunchAndUnknownStoredModesRunTheControllerOnly)
{
    // The round that stores nothing has to come first, since the settings outlive the loop and
    // keep what later rounds write.
    for (const char *stored : {"", "Both", "tv", "controller"}) {
        if (*stored) {
            ASSERT_TRUE(defaults.setString(AppSettings::appModeKey, QString::fromLatin1(stored)).ok());
        }
        // The old models go before the log is cleared: a stream destroyed here still logs a stop,
        // which would otherwise count for the new round.
        controller.reset();
        receiver.reset();
        log.clear();
        const auto app = launch();
        EXPECT_EQ(app->mode(), AppMode::controller) << stored;
        EXPECT_EQ(log, QStringList{"controller started"}) << stored;
        EXPECT_FALSE(receiverRuns()) << stored;
        EXPECT_EQ(defaults.string(AppSettings::appModeKey).value_or(QString()), QString::fromLatin1(stored))
            << "an unknown mode stays stored until the user picks one";
    }
}

TEST_F(AppModelTest, TheCurrentModeAgainWritesNothingAndRestartsNothing)
{
    const auto app = launch();
    int notified = 0;
    QObject::connect(app.get(), &AppModel::modeChanged, [&] { ++notified; });
    app->setMode(AppMode::controller);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(streamsMade, 1);
    // Launching must not write the default mode either, or the file would exist by now.
    EXPECT_FALSE(QFile::exists(settingsPath));
}

TEST_F(AppModelTest, ChangingTheModeStopsWhatIsNoLongerWantedFirst)
{
    const auto app = launch();
    app->setMode(AppMode::both);
    EXPECT_EQ(log, (QStringList{"controller started", "receiver started"}));
    EXPECT_EQ(defaults.string(AppSettings::appModeKey), QStringLiteral("both"));

    log.clear();
    app->setMode(AppMode::controller);
    EXPECT_EQ(log, QStringList{"receiver stopped"}) << "the controller keeps running";
    EXPECT_EQ(streamsMade, 1);

    log.clear();
    app->setMode(AppMode::receiver);
    // Stop comes before start although the two roles are separate models, so they never overlap on
    // a switch from one to the other.
    EXPECT_EQ(log, (QStringList{"controller stopped", "receiver started"}));
    EXPECT_EQ(defaults.string(AppSettings::appModeKey), QStringLiteral("receiver"));
}

TEST_F(AppModelTest, ARestoredModeStartsItsRoles)
{
    ASSERT_TRUE(defaults.setString(AppSettings::appModeKey, QStringLiteral("receiver")).ok());
    const auto app = launch();
    EXPECT_EQ(app->mode(), AppMode::receiver);
    EXPECT_EQ(log, QStringList{"receiver started"});
}

TEST_F(AppModelTest, LaunchAtLoginShowsWhatTheSystemHasAndWhyAChangeFailed)
{
    const auto app = launch();
    EXPECT_FALSE(app->launchAtLogin());

    // The switch has to show the login item's real state and not the wish, so a refused change
    // leaves it off and puts the reason in the error text. A later success has to clear that text.
    loginItem.refusal = QStringLiteral("Could not write the autostart entry: Permission denied");
    app->setLaunchAtLogin(true);
    EXPECT_FALSE(app->launchAtLogin());
    EXPECT_EQ(app->launchAtLoginError(),
              QStringLiteral("Launch at login failed: Could not write the autostart entry: Permission denied"));

    loginItem.refusal.reset();
    app->setLaunchAtLogin(true);
    EXPECT_TRUE(app->launchAtLogin());
    EXPECT_EQ(app->launchAtLoginError(), std::nullopt);
}

} // namespace
