/*
 * Drives the running application from outside, the way a desktop does: xdotool moves the pointer
 * and presses buttons on the test's X server, and the tests look at window visibility, the icon,
 * the settings file and the commands a scripted receiver got. A test with a tray starts the host
 * first, then the application, and asks placedIcon() where to click. Input arrives through the
 * application's event loop, so its effects are awaited with waitUntil. The test without a display
 * runs the built program as a child process instead.
 */
#include "Quenlark/AppMode.h"
#include "Quenlark/ui/PopoverView.h"
#include "Quenlark/ui/QuenlarkApp.h"
#include "Quenlark/ui/SettingsWindow.h"
#include "Quenlark/ui/TrayIcon.h"
#include "integration/tray/TrayFixture.h"
#include "models/ControllerHarness.h"
#include "support/Wait.h"

#include <QApplication>
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Clicks a button (1 left, 2 middle, 3 right) at (x, y) of the test's X server, as a user would.
bool clickAt(QPoint point, int button = 1)
{
    // One xdotool call does both steps, the move first because a click lands wherever the pointer
    // is. True says no more than that xdotool ended with code 0 within 10 s; what the click causes
    // has to be awaited.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()),
                                              QString::number(point.y()), QStringLiteral("click"),
                                              QString::number(button)});
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// Turns the wheel by `notches` over (x, y): up (button 4) for a positive
// count, down (button 5) for a negative one.
bool wheelAt(QPoint point, int notches)
{
    QProcess xdotool;
    // The sign picks the button and the size the repeat count: 2 notches give --repeat 2 with
    // button 4, -1 gives --repeat 1 with button 5.
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(std::abs(notches)),
                   QStringLiteral("--delay"), QStringLiteral("50"), QString::number(notches > 0 ? 4 : 5)});
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

using TrayTest = TrayFixture;

TEST_F(TrayTest, AClickOnTheTrayIconOpensThePopoverUnderItAndTheNextClosesIt)
{
    // The host has to run before the application starts. With no tray at that moment the popover
    // opens at once as an ordinary window, and the check that it waits for a click would fail.
    ASSERT_TRUE(startTrayHost());
    app = std::make_unique<QuenlarkApp>();
    app->start();
    ASSERT_NE(xembedIcon(), nullptr);
    PopoverView *popover = this->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(popover->isVisible()) << "the popover waits for a click";
    const QRect icon = placedIcon();
    ASSERT_TRUE(icon.isValid()) << "the icon never sat in the tray";

    ASSERT_TRUE(clickAt(icon.center()));
    ASSERT_TRUE(waitUntil([&] { return popover->isVisible(); }));
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(popover->width(), 300);
    const QRect shown = popover->frameGeometry();
    // QRect::bottom() is the last row inside the rectangle, top + height - 1. For an icon 24 high
    // at the top edge it is 23, so a popover top from 23 to 31 passes.
    EXPECT_GE(shown.top(), icon.bottom()) << "not over the icon";
    EXPECT_LE(shown.top(), icon.bottom() + 8) << "just below it";
    EXPECT_TRUE(shown.left() <= icon.center().x() && icon.center().x() <= shown.right())
        << "under the icon, not beside it";

    ASSERT_TRUE(clickAt(icon.center()));
    ASSERT_TRUE(waitUntil([&] { return !popover->isVisible(); }));
    // A click replayed onto the icon after the popup closed would open it again.
    runEventsFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(popover->isVisible());

    ASSERT_TRUE(clickAt(icon.center()));
    EXPECT_TRUE(waitUntil([&] { return popover->isVisible(); })) << "a third click opens it again";
}

TEST_F(TrayTest, ARightClickOpensTheMenuOfSettingsTheModesAndQuit)
{
    ASSERT_TRUE(startTrayHost());
    app = std::make_unique<QuenlarkApp>();
    app->start();
    ASSERT_NE(xembedIcon(), nullptr);
    const QRect icon = placedIcon();
    ASSERT_TRUE(icon.isValid());
    ASSERT_TRUE(clickAt(icon.center(), 3));
    QMenu *menu = xembedIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); })) << "a right click opens the menu";
    EXPECT_FALSE(popover()->isVisible()) << "and not the popover";
    QStringList texts;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Settings…", "Controller", "Receiver", "Both", "Quit"}));
    menu->hide();

    SettingsWindow *settings = settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_FALSE(settings->isVisible());
    // The loop follows the menu's order, not that of the two ifs: Settings… is triggered first,
    // Receiver after it.
    for (QAction *action : menu->actions()) {
        if (action->text() == QLatin1String("Receiver"))
            action->trigger();
        if (action->text() == QStringLiteral("Settings…"))
            action->trigger();
    }
    EXPECT_EQ(storedMode(), AppModes::rawValue(AppMode::receiver));
    for (QAction *action : menu->actions())
        if (action->isCheckable())
            EXPECT_EQ(action->isChecked(), action->text() == QLatin1String("Receiver")) << action->text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return settings->isVisible(); })) << "Settings… opens the settings window";
    const auto *tabs = settings->findChild<QTabWidget *>();
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("General"));
}

// The wheel and the middle button over the icon drive the receiver controlled,
// seen on a receiver over real TLS; only discovery is the test's own.
TEST_F(TrayTest, TheWheelOverTheIconStepsTheVolumeAndAMiddleClickPlaysOrPauses)
{
    ASSERT_TRUE(startTrayHost());
    // Makes and starts the application itself, so the tray host must be up already. Its volume
    // step of 7 % is the 0.07 in the commands below.
    startControllingDen();
    ASSERT_NE(xembedIcon(), nullptr);
    const QRect icon = placedIcon();
    ASSERT_TRUE(icon.isValid()) << "the icon never sat in the tray";

    ASSERT_TRUE(wheelAt(icon.center(), 2));
    ASSERT_TRUE(wheelAt(icon.center(), -1));
    ASSERT_TRUE(clickAt(icon.center(), 2));
    const QList<RemoteCommand> expected{RemoteCommand::adjustVolume(0.07), RemoteCommand::adjustVolume(0.07),
                                        RemoteCommand::adjustVolume(-0.07), RemoteCommand::togglePlayPause()};
    // Waiting for at least four commands, not exactly four, lets a surplus one that came early
    // show up in the comparison of the lists.
    EXPECT_TRUE(waitUntil([&] { return den.commands().size() >= expected.size(); }));
    EXPECT_EQ(den.commands(), expected) << "a step per notch, up louder, then play/pause";
    EXPECT_FALSE(popover()->isVisible()) << "neither opens the popover";
}

// The drawing must stand out from the panel it sits in, whatever the
// application's own palette: light on a dark panel, dark on a light one.
TEST_F(TrayTest, TheTrayIconIsDrawnToStandOutFromADarkAndALightPanel)
{
    struct Case {
        QString panel;
        QColor ink;
    };
    for (const Case &c : {Case{QStringLiteral("0x000000"), TrayIcon::lightInk},
                          Case{QStringLiteral("0x202428"), TrayIcon::lightInk},
                          Case{QStringLiteral("0xffffff"), TrayIcon::darkInk},
                          Case{QStringLiteral("0xd8d8d8"), TrayIcon::darkInk}}) {
        SCOPED_TRACE(c.panel.toStdString());
        ASSERT_TRUE(startTrayHost(c.panel));
        app = std::make_unique<QuenlarkApp>();
        app->start();
        QSystemTrayIcon *tray = xembedIcon();
        ASSERT_NE(tray, nullptr);
        // Drawn in the ink for the panel around it: the icon the tray shows.
        const QImage drawing = TrayIcon::icon(QColor(c.panel.toUInt(nullptr, 0))).pixmap(22).toImage();
        // The expected drawing comes from the colour the host was given: with base 0, toUInt reads
        // the 0x prefix as hexadecimal, and QColor takes the result as opaque RGB.
        ASSERT_TRUE(waitUntil([&] { return tray->icon().pixmap(22).toImage() == drawing; }))
            << "the panel around the icon was not read";
        // What the screen shows where the icon sits: some of it in the ink.
        EXPECT_TRUE(waitUntil([&] {
            const QRect icon = tray->geometry();
            const QImage shown = QGuiApplication::primaryScreen()
                                     ->grabWindow(0, icon.x(), icon.y(), icon.width(), icon.height())
                                     .toImage();
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QColor pixel = shown.pixelColor(x, y);
                    // A pixel counts as ink when its red and green are each less than 24 from the
                    // ink's: 23 off passes, 24 does not. One such pixel is enough, since smoothing
                    // can blend parts of a small drawing with the panel.
                    if (std::abs(pixel.red() - c.ink.red()) < 24 && std::abs(pixel.green() - c.ink.green()) < 24)
                        return true;
                }
            return false;
        })) << "no pixel of the icon stands out from the panel";
        // Gives the next colour a fresh host and application. GoogleTest calls TearDown() again
        // after the test, with no SetUp() between, so it has to bear a second call.
        TearDown();
    }
}

// The program as a user runs it where there is no display: an ssh session,
// a system unit. Qt would abort; the options answer and the rest says why.
TEST(TrayProgram, WithoutADisplayHelpAndVersionAnswerAndAStartSaysWhatToRunInstead)
{
    struct Case {
        QStringList arguments;
        int status;
        const char *out;
        const char *err;
    };
    for (const Case &c : {Case{{QStringLiteral("--help")}, 0, "Usage: quenlark", ""},
                          Case{{QStringLiteral("-h")}, 0, "Usage: quenlark", ""},
                          Case{{QStringLiteral("--version")}, 0, "quenlark ", ""},
                          Case{{}, 1, "", "quenlark needs a graphical session"}}) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess program;
        // The child keeps the rest of the test's environment. QT_QPA_PLATFORM goes too, since it
        // could name a platform plugin that needs no display. All this has to be set before
        // start().
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUENLARK_BIN_DIR "/quenlark"), c.arguments);
        ASSERT_TRUE(program.waitForFinished(30'000));
        // A process ended by a signal, as after abort(), reports CrashExit, and its exit code then
        // says nothing; hence both are checked.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "no abort";
        EXPECT_EQ(program.exitCode(), c.status);
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        // Compares beginnings, so the text may go on: for --version the name and the space after
        // it are fixed, and a new version number leaves the test passing.
        EXPECT_EQ(out.left(int(std::strlen(c.out))), QLatin1String(c.out)) << out.toStdString();
        EXPECT_EQ(err.left(int(std::strlen(c.err))), QLatin1String(c.err)) << err.toStdString();
        // A beginning of length zero matches any text, so a case with no expected error text needs
        // this check of its own.
        if (*c.err == '\0')
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        if (c.status != 0)
            EXPECT_TRUE(err.contains(QStringLiteral("quenlark-receiver"))) << err.toStdString();
    }
}

TEST_F(TrayTest, WithoutATrayHostThePopoverOpensAtOnceAsAnOrdinaryWindow)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    app = std::make_unique<QuenlarkApp>();
    app->start();
    EXPECT_EQ(xembedIcon(), nullptr);
    PopoverView *popover = this->popover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(waitUntil([&] { return popover->isVisible(); }));
    // Qt::Popup contains the bit of Qt::Window: their values are 9 and 1. testFlag(Qt::Window)
    // would hold for a popup too, so the type bits are masked out and compared as a whole.
    EXPECT_EQ(popover->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    EXPECT_FALSE(popover->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(popover->width(), 300);
}

} // namespace
