#include "integration/tray/TrayFixture.h"

#include "Quenlark/AppMode.h"
#include "Quenlark/AppModel.h"
#include "Quenlark/AppSettings.h"
#include "Quenlark/ControllerModel.h"
#include "Quenlark/UserDefaults.h"
#include "support/Wait.h"

#include <QPointer>
#include <QSystemTrayIcon>

namespace quenlark::test {

void TrayFixture::SetUp()
{
    // The tray icon is the build's own image.
    if (qEnvironmentVariableIsEmpty("QUENLARK_RESOURCES_DIR"))
        qputenv("QUENLARK_RESOURCES_DIR", QUENLARK_BUILD_RESOURCES);
    QString why;
    secrets = SecretServiceSandbox::start(&why);
    ASSERT_TRUE(secrets) << why.toStdString();
    secrets->stopKeyring();
}

void TrayFixture::TearDown()
{
    app.reset();
    if (trayer.state() != QProcess::NotRunning) {
        trayer.kill();
        trayer.waitForFinished(5000);
        // The next test in this process starts on a desktop without a tray.
        waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); });
    }
}

bool TrayFixture::startTrayHost(const QString &panel)
{
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                  QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                  QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                  QStringLiteral("--transparent"), QStringLiteral("true"), QStringLiteral("--alpha"),
                  QStringLiteral("0"), QStringLiteral("--tint"), panel});
    return trayer.waitForStarted(5000)
        && waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(10));
}

QRect TrayFixture::placedIcon()
{
    QRect icon;
    // Until the host has embedded it the icon reports the origin, where a
    // panel aligned right never puts it.
    waitUntil([&] {
        icon = app->tray() ? app->tray()->geometry() : QRect();
        return icon.isValid() && icon.topLeft() != QPoint(0, 0);
    });
    return icon.topLeft() != QPoint(0, 0) ? icon : QRect();
}

void TrayFixture::startControllingDen()
{
    QPointer<FakeBrowser> stream;
    app = std::make_unique<QuenlarkApp>(ControllerModel::streamsFrom([&](QObject *owner) {
        stream = new FakeBrowser(owner);
        return stream.data();
    }));
    ASSERT_TRUE(app->defaults().setInteger(AppSettings::volumeStepPercent.key, 7).ok());
    app->app().setMode(AppMode::controller);
    app->start();
    ControllerModel &controller = app->controller();
    ASSERT_TRUE(waitUntil([&] { return !stream.isNull(); })) << "the controller never browsed";
    stream->report({receiverAt(QStringLiteral("Den"), den.port())});
    ASSERT_TRUE(waitUntil([&] { return !controller.receivers().isEmpty(); }));
    controller.select(controller.receivers().first());
    ASSERT_TRUE(controller.submitPairing(key.displayString()));
    ASSERT_TRUE(den.accept());
    ASSERT_TRUE(waitUntil([&] { return controller.connection() == LinkState::connected; }));
}

} // namespace quenlark::test
