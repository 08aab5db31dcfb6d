/*
 * Exercises the small UI helpers mostly by calling their static functions with fixed inputs and
 * comparing the results, so a new rule is often just a new row in a table of cases. The cursor and
 * window tests go further and use real widgets, the last of them driving the event loop by hand.
 * QIcon's theme settings are shared by the whole process, so the tray test saves them and puts
 * them back. One symbol test also writes a picture to disk.
 */
#include "Quenlark/ui/LaunchPlatform.h"
#include "Quenlark/ui/MenuBarIcon.h"
#include "Quenlark/ui/PlayerNames.h"
#include "Quenlark/ui/PointerCursor.h"
#include "Quenlark/ui/SeekBar.h"
#include "Quenlark/ui/Symbols.h"
#include "Quenlark/ui/TrayIcon.h"
#include "Quenlark/ui/WindowFitter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QPainter>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

using namespace quenlark;

// Qt aborts when the platform it picks cannot start; the choice is made first.
TEST(LaunchPlatform, ChoosesAPlatformThatCanStartOrSaysWhyNone)
{
    using Choice = LaunchPlatform::Choice;
    const QString x11 = QStringLiteral(":0");
    const QString wayland = QStringLiteral("wayland-0");
    struct Case {
        const char *name;
        LaunchPlatform::Session session;
        Choice choice;
    };
    // An empty Choice means nothing is overridden and nothing is reported. With Wayland present
    // but its plugin absent, the X11 display decides between falling back to xcb with a notice and
    // giving up with a text. A platform named by the user wins even with no display at all.
    const Case cases[] = {
        {"X11", {std::nullopt, std::nullopt, x11, false}, {}},
        {"Wayland with its plugin", {std::nullopt, wayland, x11, true}, {}},
        {"Wayland without its plugin, Xwayland there",
         {std::nullopt, wayland, x11, false},
         {QByteArrayLiteral("xcb"), LaunchPlatform::xwaylandFallbackText, true}},
        {"Wayland without its plugin, no Xwayland",
         {std::nullopt, wayland, std::nullopt, false},
         {std::nullopt, LaunchPlatform::noWaylandPluginText, false}},
        {"no display", {std::nullopt, std::nullopt, std::nullopt, true}, {std::nullopt, LaunchPlatform::noSessionText, false}},
        {"a platform named", {QStringLiteral("offscreen"), std::nullopt, std::nullopt, false}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LaunchPlatform::choose(c.session), c.choice);
    }
    EXPECT_TRUE(LaunchPlatform::noSessionText.contains(QStringLiteral("quenlark-receiver")));
}

// A StatusNotifierItem host gets the name to tint for its panel, once the
// symbolic icon is installed; our drawing is behind it either way.
TEST(TrayIcon, CarriesTheThemedSymbolicNameWhereTheIconIsInstalledAndOurDrawingElsewhere)
{
    // Both settings outlive this test. The ASSERTs below, which leave the test on failure, come
    // before the settings change, and the EXPECTs after it do not leave, so the restore is still
    // reached.
    const QStringList savedPaths = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    // A hicolor theme with the icon where the build installs it.
    QTemporaryDir icons;
    QDir(icons.path()).mkpath(QStringLiteral("hicolor/symbolic/apps"));
    QFile index(icons.filePath(QStringLiteral("hicolor/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The theme lookup searches the directories listed here, so symbolic/apps has to appear both
    // in Directories and as a section of its own.
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=symbolic/apps\n\n"
                "[symbolic/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    // Closing flushes the index to disk before the icon loader reads it.
    index.close();
    // Theme icons are found by file name, so the copy is named after themeName. The copy does not
    // create directories, which is why mkpath ran first.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUENLARK_SOURCE_RESOURCES "/icons/org.quenlark.Quenlark-symbolic.svg"),
                            icons.filePath(QStringLiteral("hicolor/symbolic/apps/") + TrayIcon::themeName
                                           + QStringLiteral(".svg"))));
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    EXPECT_EQ(TrayIcon::icon().name(), TrayIcon::themeName);
    // This directory does not exist, so the lookup fails and the icon has to come from the
    // drawing, which carries no theme name.
    QIcon::setThemeSearchPaths({icons.filePath(QStringLiteral("none"))});
    const QIcon drawn = TrayIcon::icon();
    EXPECT_FALSE(drawn.isNull());
    EXPECT_TRUE(drawn.name().isEmpty());
    QIcon::setThemeSearchPaths(savedPaths);
    QIcon::setThemeName(savedTheme);

    struct Case {
        QColor panel;
        QColor ink;
    };
    // Middle grey, 0x80, already takes the dark ink. The blue panel takes the light ink although
    // its blue channel, 0x94, is above 0x80, so choosing by the strongest channel alone would fail
    // here.
    for (const Case &c : {Case{Qt::black, TrayIcon::lightInk}, Case{QColor(0x30, 0x30, 0x30), TrayIcon::lightInk},
                          Case{QColor(0x80, 0x80, 0x80), TrayIcon::darkInk}, Case{Qt::white, TrayIcon::darkInk},
                          Case{QColor(0x1c, 0x3f, 0x94), TrayIcon::lightInk}})
        EXPECT_EQ(TrayIcon::inkFor(c.panel), c.ink) << c.panel.name().toStdString();
}

// Fractions are cut off, not rounded, and hours appear from 3600 seconds on without ever turning
// into days.
TEST(SeekBarClock, FormatsDurations)
{
    // Negative, infinite and NaN inputs read as zero. The huge value is held at the largest signed
    // 64-bit number of seconds, 9223372036854775807, which is 2562047788015215 hours and 1807
    // seconds, or 30:07.
    const std::pair<double, const char *> cases[] = {
        {0, "0:00"},
        {59.9, "0:59"},
        {75, "1:15"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {90000, "25:00:00"},
        {-5, "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {1e30, "2562047788015215:30:07"},
    };
    for (const auto &[seconds, expected] : cases)
        EXPECT_EQ(SeekBar::clock(seconds), QLatin1String(expected)) << seconds;
}

// An identifier without a known name comes back whole, not shortened to its last part, and an
// empty one stays empty.
TEST(PlayerNames, KnownNamesElseTheIdentifier)
{
    EXPECT_EQ(PlayerNames::fallback(QStringLiteral("com.apple.Safari")), QStringLiteral("Safari"));
    EXPECT_EQ(PlayerNames::fallback(QStringLiteral("tv.plex.desktop")), QStringLiteral("Plex"));
    EXPECT_EQ(PlayerNames::fallback(QStringLiteral("org.videolan.vlc")), QStringLiteral("org.videolan.vlc"));
    EXPECT_EQ(PlayerNames::fallback(QString()), QString());
}

TEST(PointerCursor, SetsAndTakesBackOnlyItsOwnCursor)
{
    // A widget without a cursor of its own shows its parent's. The cross on the window therefore
    // tells a cursor that was taken back from one that was merely set to the default arrow.
    QWidget window;
    window.setCursor(Qt::CrossCursor);
    auto *control = new QWidget(&window);
    PointerCursor::apply(control, true);
    EXPECT_EQ(control->cursor().shape(), Qt::PointingHandCursor);
    PointerCursor::apply(control, false);
    EXPECT_EQ(control->cursor().shape(), Qt::CrossCursor);

    // This I-beam was not set by PointerCursor. Unsetting it unconditionally would let the
    // window's cross show through.
    auto *text = new QWidget(&window);
    text->setCursor(Qt::IBeamCursor);
    PointerCursor::apply(text, false);
    EXPECT_EQ(text->cursor().shape(), Qt::IBeamCursor);
}

// Every symbol shows, from the theme or from our own drawings, in the colour asked for.
TEST(Symbols, EveryNameDrawsInTheGivenColour)
{
    for (const QString &name : Symbols::names()) {
        const QImage image = Symbols::pixmap(name, 24, QColor(200, 30, 40)).toImage();
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        bool painted = false;
        for (int y = 0; y < image.height() && !painted; ++y) {
            for (int x = 0; x < image.width() && !painted; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Nearly opaque pixels are compared because blending and rounding at soft edges
                // can shift the colour. One match is enough and ends both loops.
                painted = pixel.alpha() > 200 && pixel.red() == 200 && pixel.green() == 30;
            }
        }
        EXPECT_TRUE(painted) << name.toStdString();
    }
    // An unknown name gives a null icon, which a caller can test for.
    EXPECT_TRUE(Symbols::icon(QStringLiteral("no.such.symbol")).isNull());
}

// A sheet of every symbol on a light and a dark ground, to look at.
TEST(Symbols, DrawsASheetOfEverySymbol)
{
    const QStringList names = Symbols::names();
    // A 40 pixel column per symbol and two rows leave a 4 pixel margin around 32 pixel drawings:
    // symbol 2 starts at x = 84, at y = 4 and y = 44.
    QImage sheet(names.size() * 40, 80, QImage::Format_ARGB32);
    QPainter painter(&sheet);
    // A new QImage holds uninitialised pixels; the two fills together cover all 80 rows.
    painter.fillRect(0, 0, sheet.width(), 40, QColor(246, 246, 246));
    painter.fillRect(0, 40, sheet.width(), 40, QColor(40, 40, 40));
    for (int i = 0; i < names.size(); ++i) {
        painter.drawPixmap(i * 40 + 4, 4, Symbols::pixmap(names[i], 32, QColor(30, 30, 30)));
        painter.drawPixmap(i * 40 + 4, 44, Symbols::pixmap(names[i], 32, QColor(230, 230, 230)));
    }
    // Painting has to be finished before the image is saved.
    painter.end();
    // Saving does not create missing directories.
    QDir().mkpath(QStringLiteral(QUENLARK_SCREENSHOTS));
    EXPECT_TRUE(sheet.save(QStringLiteral(QUENLARK_SCREENSHOTS "/symbols.png")));
}

TEST(MenuBarIcon, ImagesKeepTheirAspectRatio)
{
    const std::optional<QPixmap> tray = MenuBarIcon::image(18, Qt::black);
    ASSERT_TRUE(tray.has_value());
    EXPECT_EQ(tray->height(), 18);
    EXPECT_EQ(tray->width(), 18);
    // The height is given in logical pixels and the pixmap reports device pixels, so 56 at a ratio
    // of 2.0 gives 112.
    const std::optional<QPixmap> about = MenuBarIcon::aboutImage(56, Qt::black, 2.0);
    ASSERT_TRUE(about.has_value());
    EXPECT_EQ(about->height(), 112);
}

// An empty result means the window should be left as it is. Differences of 0.4 and 0.5 pixels
// count as none, and a height of 0 is refused instead of collapsing the window.
TEST(WindowFitter, KeepsTheTopEdgeAndIgnoresTinyDifferences)
{
    const QRect frame(100, 40, 300, 300);
    EXPECT_EQ(WindowFitter::fitted(frame, 420), QRect(100, 40, 300, 420));
    EXPECT_EQ(WindowFitter::fitted(frame, 200), QRect(100, 40, 300, 200));
    EXPECT_FALSE(WindowFitter::fitted(frame, 300.4).has_value());
    EXPECT_FALSE(WindowFitter::fitted(frame, 299.5).has_value());
    EXPECT_FALSE(WindowFitter::fitted(frame, 0).has_value());
}

// A window that grows must stay on its screen: without a tray the popover is
// an ordinary window, and its content grows well after it was placed.
TEST(WindowFitter, MovesUpRatherThanRunOffTheBottomOfTheScreen)
{
    // The area ends at y = 30 + 738 = 768. A height of 300 from y = 600 would reach 900, so the
    // top moves to 768 - 300 = 468. At 900 the window is taller than the area, and the top stops
    // at 30, letting the bottom run over. The fourth case moves although its height is unchanged;
    // the last needs neither change and yields nothing.
    const QRect area(0, 30, 1024, 738); // a panel along the top
    struct Case {
        QRect frame;
        double height;
        std::optional<QRect> fitted;
    };
    for (const Case &c : {Case{QRect(100, 600, 300, 100), 120, QRect(100, 600, 300, 120)},
                          Case{QRect(100, 600, 300, 100), 300, QRect(100, 468, 300, 300)},
                          Case{QRect(100, 600, 300, 100), 900, QRect(100, 30, 300, 900)},
                          Case{QRect(100, 700, 300, 100), 100, QRect(100, 668, 300, 100)},
                          Case{QRect(100, 40, 300, 100), 100, std::nullopt}}) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(WindowFitter::fitted(c.frame, c.height, area), c.fitted);
    }
}

// A window whose content grows is made taller at the bottom after the layout pass.
TEST(WindowFitter, FollowsTheContentOfAShownWindow)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new QLabel(QStringLiteral("first"));
    // Fixed heights keep the expected sizes independent of the font.
    first->setFixedHeight(100);
    layout->addWidget(first);
    new WindowFitter(&window);
    // The window starts taller than its content needs, so the first fit has to shrink it.
    window.setGeometry(50, 60, 300, 300);
    window.show();
    // Layout and fitting happen through the event loop, so it has to run before anything is
    // measured.
    QApplication::processEvents();
    QApplication::processEvents();
    const int shortHeight = window.height();
    EXPECT_EQ(shortHeight, layout->totalSizeHint().height());
    // Read back after showing, since pos() includes the window frame and may differ from the 50,
    // 60 given to setGeometry.
    const QPoint topLeft = window.pos();

    auto *second = new QLabel(QStringLiteral("second"));
    second->setFixedHeight(250);
    layout->addWidget(second);
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    // At least 250 more, because the layout may also put spacing between the two labels.
    EXPECT_GE(window.height(), shortHeight + 250);
    EXPECT_EQ(window.pos(), topLeft);
    EXPECT_EQ(window.width(), 300);
}
