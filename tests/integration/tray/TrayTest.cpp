#include "Quenlark/ui/PopoverView.h"
#include "Quenlark/ui/QuenlarkApp.h"
#include "support/SecretServiceSandbox.h"
#include "support/Wait.h"

#include <QApplication>
#include <QProcess>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <cstdio>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Clicks the left button at (x, y) of the test's X server, as a user would.
bool clickAt(QPoint point)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()),
                                              QString::number(point.y()), QStringLiteral("click"),
                                              QStringLiteral("1")});
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// The application as launched, on the test's own X server and session bus.
// The bus has no Secret Service, so the key stores find nothing.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tray icon is the build's own image.
        if (qEnvironmentVariableIsEmpty("QUENLARK_RESOURCES_DIR"))
            qputenv("QUENLARK_RESOURCES_DIR", QUENLARK_BUILD_RESOURCES);
        QString why;
        secrets = SecretServiceSandbox::start(&why);
        ASSERT_TRUE(secrets) << why.toStdString();
        secrets->stopKeyring();
    }

    void TearDown() override
    {
        app.reset();
        if (trayer.state() != QProcess::NotRunning) {
            trayer.kill();
            trayer.waitForFinished(5000);
            // The next test in this process starts on a desktop without a tray.
            waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); });
        }
    }

    // A tray host in a panel along the top edge, the icon at its right.
    bool startTrayHost()
    {
        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                      QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                      QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
        return trayer.waitForStarted(5000)
            && waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(10));
    }

    std::unique_ptr<SecretServiceSandbox> secrets;
    QProcess trayer;
    std::unique_ptr<QuenlarkApp> app;
};

TEST_F(TrayTest, AClickOnTheTrayIconOpensThePopoverUnderItAndTheNextClosesIt)
{
    ASSERT_TRUE(startTrayHost());
    app = std::make_unique<QuenlarkApp>();
    app->start();
    ASSERT_NE(app->tray(), nullptr);
    EXPECT_FALSE(app->popover().isVisible()) << "the popover waits for a click";
    // Until the host has embedded it the icon reports the origin, where a
    // panel aligned right never puts it.
    QRect icon;
    ASSERT_TRUE(waitUntil([&] {
        icon = app->tray()->geometry();
        return icon.isValid() && icon.topLeft() != QPoint(0, 0);
    })) << "the icon never sat in the tray";

    ASSERT_TRUE(clickAt(icon.center()));
    PopoverView &popover = app->popover();
    ASSERT_TRUE(waitUntil([&] { return popover.isVisible(); }));
    EXPECT_TRUE(popover.windowFlags().testFlag(Qt::Popup));
    EXPECT_TRUE(popover.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(popover.width(), 300);
    const QRect shown = popover.frameGeometry();
    EXPECT_GE(shown.top(), icon.bottom()) << "not over the icon";
    EXPECT_LE(shown.top(), icon.bottom() + 8) << "just below it";
    EXPECT_TRUE(shown.left() <= icon.center().x() && icon.center().x() <= shown.right())
        << "under the icon, not beside it";

    ASSERT_TRUE(clickAt(icon.center()));
    ASSERT_TRUE(waitUntil([&] { return !popover.isVisible(); }));
    // A click replayed onto the icon after the popup closed would open it again.
    runEventsFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(popover.isVisible());

    ASSERT_TRUE(clickAt(icon.center()));
    EXPECT_TRUE(waitUntil([&] { return popover.isVisible(); })) << "a third click opens it again";
}

TEST_F(TrayTest, WithoutATrayHostThePopoverOpensAtOnceAsAnOrdinaryWindow)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    app = std::make_unique<QuenlarkApp>();
    app->start();
    EXPECT_EQ(app->tray(), nullptr);
    PopoverView &popover = app->popover();
    ASSERT_TRUE(waitUntil([&] { return popover.isVisible(); }));
    EXPECT_EQ(popover.windowFlags() & Qt::WindowType_Mask, Qt::Window);
    EXPECT_FALSE(popover.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(popover.width(), 300);
}

} // namespace
