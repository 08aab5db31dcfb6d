/*
 * Puts oversized names and tags, and several font sizes, through the popover and the settings
 * window and checks that the layout holds. The popover must keep its width, elide the tags and
 * give the receiver's name what room there is; the settings window must stay resizable and not
 * shrink as the font grows. Each run sets the font before any widget is built, then fills the
 * interface, then measures. Both tests also write pictures for a look by eye, which are not
 * compared with anything.
 */
#include "Quenlark/AppMode.h"
#include "Quenlark/AppModel.h"
#include "Quenlark/PlexTokenStore.h"
#include "Quenlark/ui/GlobalShortcuts.h"
#include "Quenlark/ui/NowPlayingView.h"
#include "Quenlark/ui/PopoverView.h"
#include "Quenlark/ui/ReceiverPicker.h"
#include "Quenlark/ui/SettingsWindow.h"
#include "support/Wait.h"
#include "ui/PopoverScene.h"
#include "ui/Reach.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// A name of 30 characters, and tags of 200 in Latin with hyphens, in CJK and in Cyrillic.
const QString longName = QStringLiteral("Wohnzimmer im Erdgeschoss West");
const QString cyrillicName = QStringLiteral("Гостиная на втором этаже");

// Repeats whole pieces until the text is long enough, then cuts it to exactly `length` UTF-16
// units. `piece` must not be empty, or the loop would not end for a positive length.
QString repeatedTo(const QString &piece, int length)
{
    QString text;
    while (text.size() < length)
        text += piece;
    return text.left(length);
}

// The many hyphens are places where ordinary word wrap would break a line, which the title must
// not do.
const QString longTitle =
    repeatedTo(QStringLiteral("Jean-Michel's Extra-Long Self-Titled Re-Recording "), 200);
const QString longArtist = repeatedTo(QStringLiteral("坂本龍一とYMOの仲間たち、Оркестр Большого театра "), 200);

// The application at a system font of `points`, restored afterwards.
class FontSize {
public:
    // Declare it before the widgets under test: they are then built at this size and destroyed
    // before the old font returns. The destructor also runs when an assertion leaves the test
    // early.
    explicit FontSize(int points) : m_saved(QApplication::font())
    {
        QFont font = m_saved;
        font.setPointSize(points);
        QApplication::setFont(font);
    }
    ~FontSize() { QApplication::setFont(m_saved); }

private:
    QFont m_saved;
};

// Every visible widget under `root` lies inside it, sideways.
QStringList overflowing(QWidget *root)
{
    QStringList found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // A widget of no width takes up no room, so its position says nothing.
        if (!widget->isVisibleTo(root) || widget->width() <= 0)
            continue;
        const QRect shown(widget->mapTo(root, QPoint(0, 0)), widget->size());
        // QRect::right() is left + width - 1, so in a root 300 wide a widget filling it ends at
        // 299 and passes, while 300 is the first column outside.
        if (shown.left() < 0 || shown.right() >= root->width())
            found << QString::fromLatin1(widget->metaObject()->className());
    }
    return found;
}

// The parameter is the system font's size in points.
class LongData : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Fonts, LongData, ::testing::Values(9, 11, 12),
                         [](const auto &info) { return std::to_string(info.param) + "pt"; });

} // namespace

TEST_P(LongData, ThePopoverElidesLongTagsAndNamesWithoutBreakingWordsAndStaysItsWidth)
{
    const FontSize font(GetParam());
    PopoverScene scene;
    const PairingKey key = *PairingKey::generate();
    ScriptedReceiver living(key);
    // Stored under the receiver's name before it is selected, since selecting starts the
    // connection.
    scene.h.keyStore.keys.insert_or_assign(longName, key);
    scene.h.discover({receiverAt(longName, living.port()), receiverAt(cyrillicName, living.port(), 2)});
    // The first entry is the long name, as Latin letters sort before Cyrillic ones; the next line
    // makes sure before the test goes on.
    scene.h.model.select(scene.h.model.receivers().at(0));
    ASSERT_EQ(scene.h.model.selected()->name, longName) << "sorted by name";
    ASSERT_TRUE(living.accept());
    ASSERT_TRUE(scene.h.waitForConnection(LinkState::connected));
    RemoteState state;
    NowPlayingInfo info;
    info.bundleIdentifier = QStringLiteral("io.mpv.Mpv");
    info.title = longTitle;
    info.artist = longArtist;
    info.playing = true;
    info.elapsedTime = 75;
    info.duration = 300;
    info.timestamp = QDateTime::currentDateTimeUtc();
    state.nowPlaying = info;
    state.volume = 0.4;
    ASSERT_TRUE(living.send(RemoteMessage::state(state)));
    ASSERT_TRUE(waitUntil([&] { return scene.h.model.state().has_value(); }));
    // Saved ahead of the checks, so a failed assertion still leaves a picture to look at.
    scene.save(QStringLiteral("popover-long-%1pt").arg(GetParam()));

    EXPECT_EQ(scene.view->width(), 300);
    const QStringList outside = overflowing(scene.view.get());
    EXPECT_TRUE(outside.isEmpty()) << outside.join(QStringLiteral(", ")).toStdString();

    auto *playing = scene.view->findChild<NowPlayingView *>();
    ASSERT_NE(playing, nullptr);
    // The labels are found by their tooltips, which keep the full tag while the visible text is
    // cut.
    QLabel *title = nullptr;
    QLabel *artist = nullptr;
    for (QLabel *label : playing->findChildren<QLabel *>()) {
        if (label->toolTip() == longTitle)
            title = label;
        if (label->toolTip() == longArtist)
            artist = label;
    }
    ASSERT_TRUE(title && artist);
    // The view breaks the title itself with a newline, so the lines can be read from the text.
    // There must be exactly two, the second ending in an ellipsis, U+2026.
    const QStringList lines = title->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    for (const QString &line : lines) {
        EXPECT_FALSE(line.trimmed().endsWith(QLatin1Char('-'))) << "broken at a hyphen: " << line.toStdString();
        // U+2011 is the non-breaking hyphen. It may serve to keep words together while measuring,
        // but must not end up in what is shown.
        EXPECT_FALSE(line.contains(QChar(0x2011))) << "the shown text keeps its own hyphens";
    }
    EXPECT_TRUE(artist->text().endsWith(QChar(0x2026))) << artist->text().toStdString();
    // Measured in the label's own font: an ellipsis alone does not prove that the shortened text
    // fits.
    EXPECT_LE(artist->fontMetrics().horizontalAdvance(artist->text()), artist->width());

    // The picker shows the whole name, or takes all the room up to the status dot.
    QComboBox *picker = spoken<QComboBox>(scene.view.get(), QStringLiteral("Receiver"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), longName);
    // At its size hint the picker has room for the whole entry. With a large font that may not fit
    // in the popover, so reaching the dot is accepted instead.
    const bool whole = picker->width() >= picker->sizeHint().width();
    const auto *dot = scene.view->findChild<QLabel *>(QStringLiteral("connectionDot"));
    ASSERT_NE(dot, nullptr);
    // Leaves up to 12 pixels between picker and dot. geometry() counts from the parent, so the
    // comparison holds only while both have the same parent widget.
    const bool allTheRoom = picker->geometry().right() + 12 >= dot->geometry().left();
    EXPECT_TRUE(whole || allTheRoom) << picker->width() << " of " << picker->sizeHint().width();
    // Counts labels that are visible, carry a picture and are 16 pixels wide, the shape of a kind
    // icon standing beside the picker.
    int kindsShown = 0;
    for (QLabel *label : scene.view->findChild<ReceiverPicker *>()->findChildren<QLabel *>())
        kindsShown += label->isVisibleTo(scene.view.get()) && !label->pixmap().isNull() && label->width() == 16;
    EXPECT_EQ(kindsShown, 0) << "the picker's item shows the kind; no label beside it";
}

// Not run per font like the test above, because it compares the window's size at 9 points with
// that at 12 and needs both in one run.
TEST(LongData, TheSettingsWindowCanBeResizedAndGrowsWithTheFont)
{
    QSize small;
    QSize large;
    // Everything is built anew in each pass, so no size carries over. The pass at 11 points also
    // writes `large`, and the one at 12 overwrites it.
    for (int points : {9, 11, 12}) {
        const FontSize font(points);
        PopoverScene scene;
        scene.app->setMode(AppMode::both);
        const SilentReceiver silent;
        scene.h.discover({receiverAt(longName, silent.port()), receiverAt(cyrillicName, silent.port(), 2)});
        scene.h.model.select(scene.h.model.receivers().at(0));
        GlobalShortcuts shortcuts(scene.h.model, scene.h.defaults);
        PlexTokenStore plexTokens(QStringLiteral("quenlark-ui-test"), QStringLiteral("plex-token"));
        SettingsWindow window(*scene.app, *scene.updates, scene.h.defaults, shortcuts, plexTokens,
                              [](QWidget *) { return std::optional<QString>(); });
        QTabWidget &tabs = *window.findChild<QTabWidget *>();
        window.show(SettingsTab::modes);
        QApplication::processEvents();
        EXPECT_NE(window.minimumSize(), window.maximumSize()) << "not of a fixed size";
        // The preferred content size acts as a lower bound: a larger font may exceed it, a small
        // one must not go below.
        EXPECT_GE(window.width(), SettingsWindow::contentSize.width());
        EXPECT_GE(window.height(), SettingsWindow::contentSize.height());
        EXPECT_FALSE(window.windowIcon().isNull());
        (points == 9 ? small : large) = window.size();
        for (int tab = 0; tab < tabs.count(); ++tab) {
            tabs.setCurrentIndex(tab);
            QApplication::processEvents();
            // Creates missing parent folders too and succeeds if the folder is already there. The
            // result of saving is not checked, so a picture that cannot be written does not fail
            // the test.
            QDir().mkpath(QStringLiteral(QUENLARK_SCREENSHOTS));
            window.grab().save(QStringLiteral(QUENLARK_SCREENSHOTS "/settings-%1-%2pt.png")
                                   .arg(tabs.tabText(tab).toLower())
                                   .arg(points));
        }
    }
    // Equal sizes are allowed, since at both fonts the content may fit into the same preferred
    // size.
    EXPECT_GE(large.width(), small.width());
    EXPECT_GE(large.height(), small.height());
}
