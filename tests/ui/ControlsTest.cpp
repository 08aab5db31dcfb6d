/*
 * Drives the popover's controls with synthetic input and checks what they show and what they send.
 * The seek bar is tested alone, with its callbacks recorded and its clock moved by hand. The
 * now-playing view is fed inputs directly, while the transport buttons and the volume slider sit
 * on a model connected to a scripted receiver. There a report must reach the model before the view
 * is refreshed, and commands are awaited at the receiver because they arrive asynchronously.
 */
#include "Quenlark/AppSettings.h"
#include "Quenlark/ui/NowPlayingView.h"
#include "Quenlark/ui/Progress.h"
#include "Quenlark/ui/SkipSymbol.h"
#include "Quenlark/ui/TransportView.h"
#include "Quenlark/ui/VolumeView.h"
#include "models/ControllerHarness.h"
#include "support/Wait.h"
#include "ui/Reach.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// `buttons` is the set held down after the event, so a release and a plain hover pass
// Qt::NoButton, while a move during a drag keeps the left button. The height is the middle of the
// strip that takes the pointer, below the room kept for the bubble.
void mouse(QWidget &widget, QEvent::Type type, double x, Qt::MouseButtons buttons = Qt::LeftButton)
{
    const QPointF at(x, Progress::bubbleRoom + Progress::hitHeight / 2.0);
    QMouseEvent event(type, at, widget.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    // Delivered synchronously: the handler has run when this returns, so a test can read the seeks
    // at once.
    QApplication::sendEvent(&widget, &event);
}

// A seek bar 200 wide on a clock the test moves.
struct Bar {
    explicit Bar(SeekTiming timing = {})
        : progress([this](double to) { seeks.append(to); }, timing, [this] { return now; })
    {
        // At 200 pixels for 100 seconds each pixel is half a second, so a press at x = 84 means 42
        // s. The starting report of 10 s is what the bar falls back to when no drag or hold is in
        // force.
        progress.resize(200, progress.sizeHint().height());
        progress.setPosition(10, 100);
    }

    // Both this and `seeks` are declared before `progress`, whose callbacks use them, so they
    // exist first and are destroyed last. Only the throttle is tested by moving this clock; the
    // hold ends in real time while the event loop runs.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    QList<double> seeks;
    Progress progress;
};

// The four skip buttons as they are laid out, left to right.
QList<QToolButton *> skipButtons(TransportView &view)
{
    // Gives the view its laid-out size first; without it the positions compared below would mean
    // little.
    view.adjustSize();
    QList<QToolButton *> skips;
    for (QToolButton *button : view.findChildren<QToolButton *>()) {
        const QString name = spokenName(button);
        if (name.startsWith(QLatin1String("Back ")) || name.startsWith(QLatin1String("Forward ")))
            skips << button;
    }
    // Positions are mapped to the view, so the order is right even if the buttons have different
    // parents.
    std::sort(skips.begin(), skips.end(), [&](QWidget *a, QWidget *b) {
        return a->mapTo(&view, QPoint()).x() < b->mapTo(&view, QPoint()).x();
    });
    return skips;
}

} // namespace

TEST(Progress, ShownPositionAndFraction)
{
    Bar bar;
    // The position is limited to the duration: 30 in a track of 0.5 s shows as 0.5.
    bar.progress.setPosition(30, 0.5);
    EXPECT_DOUBLE_EQ(bar.progress.shown(), 0.5);
    EXPECT_DOUBLE_EQ(Progress::fraction(0.5, 0.5), 0.5) << "a duration under a second divides by one";
    // A negative position is raised to zero.
    bar.progress.setPosition(-4, 100);
    EXPECT_DOUBLE_EQ(bar.progress.shown(), 0);
    EXPECT_EQ(bar.progress.leadingText(), QStringLiteral("0:00"));
    EXPECT_EQ(bar.progress.trailingText(), QStringLiteral("1:40"));
}

// One second of pointer events every 5 ms sends at most 13 seeks, and one more on release.
TEST(Progress, ADragSeeksAtMostOncePerThrottleIntervalAndOnRelease)
{
    Bar bar;
    mouse(bar.progress, QEvent::MouseButtonPress, 0);
    // 200 steps of 5 ms and one pixel each make one second and end at x = 200, the full 100 s. The
    // bounds below include the seek sent by the press.
    for (int step = 1; step <= 200; ++step) {
        bar.now += std::chrono::milliseconds(5);
        mouse(bar.progress, QEvent::MouseMove, step);
    }
    EXPECT_DOUBLE_EQ(bar.progress.shown(), 100) << "still dragging: the knob follows the pointer";
    EXPECT_LE(bar.seeks.size(), 13);
    EXPECT_GE(bar.seeks.size(), 11);
    const qsizetype during = bar.seeks.size();
    // The release sends its position whatever the throttle says; otherwise the receiver could be
    // left at an earlier point of the drag.
    mouse(bar.progress, QEvent::MouseButtonRelease, 200, Qt::NoButton);
    ASSERT_EQ(bar.seeks.size(), during + 1);
    EXPECT_DOUBLE_EQ(bar.seeks.last(), 100);
    mouse(bar.progress, QEvent::MouseMove, 20, Qt::NoButton);
    EXPECT_EQ(bar.seeks.size(), during + 1) << "released: the pointer no longer seeks";
    EXPECT_DOUBLE_EQ(bar.progress.shown(), 100);
}

TEST(Progress, AClickSeeksOnPressAndOnRelease)
{
    Bar bar;
    mouse(bar.progress, QEvent::MouseButtonPress, 50);
    mouse(bar.progress, QEvent::MouseButtonRelease, 50, Qt::NoButton);
    // The clock has not moved between press and release, yet both send x = 50 as 25 s: the press
    // because nothing was sent before it, the release because it is exempt from the throttle.
    EXPECT_EQ(bar.seeks, (QList<double>{25, 25}));
    // A second click within the throttle interval sends only its release.
    bar.now += std::chrono::milliseconds(40);
    mouse(bar.progress, QEvent::MouseButtonPress, 100);
    mouse(bar.progress, QEvent::MouseButtonRelease, 100, Qt::NoButton);
    EXPECT_EQ(bar.seeks, (QList<double>{25, 25, 50}));
}

// The released position holds against older reports, then the reports win again.
TEST(Progress, TheReleasedPositionHoldsForTheHoldTime)
{
    Bar bar({.throttle = std::chrono::milliseconds(80), .hold = std::chrono::milliseconds(150)});
    mouse(bar.progress, QEvent::MouseButtonPress, 84);
    mouse(bar.progress, QEvent::MouseButtonRelease, 84, Qt::NoButton);
    // A report from before the seek took effect. Showing it at once would make the knob jump back
    // from 42 to 10 and then forward again.
    bar.progress.setPosition(10, 100);
    EXPECT_DOUBLE_EQ(bar.progress.shown(), 42);
    EXPECT_EQ(bar.progress.leadingText(), QStringLiteral("0:42"));
    EXPECT_TRUE(waitUntil([&] { return bar.progress.shown() == 10; })) << "then the report wins";
}

TEST(Progress, ANewDragDuringTheHoldIsNotCutShort)
{
    Bar bar({.throttle = std::chrono::milliseconds(80), .hold = std::chrono::milliseconds(100)});
    mouse(bar.progress, QEvent::MouseButtonPress, 84);
    mouse(bar.progress, QEvent::MouseButtonRelease, 84, Qt::NoButton);
    mouse(bar.progress, QEvent::MouseButtonPress, 120);
    // Waits past the 100 ms hold of the first release. If its end were not cancelled or ignored by
    // the new press, the bar would drop to the reported 10 here; x = 120 stands for 60 s.
    runEventsFor(std::chrono::milliseconds(200));
    EXPECT_DOUBLE_EQ(bar.progress.shown(), 60) << "held at the pointer, not the report's 10";
}

TEST(Progress, TheBubbleStaysInsideTheBar)
{
    Bar bar;
    EXPECT_FALSE(bar.progress.bubbleCentre().has_value());
    mouse(bar.progress, QEvent::MouseMove, 5, Qt::NoButton);
    ASSERT_TRUE(bar.progress.bubbleCentre().has_value());
    // The centre keeps 28 pixels from either end: the pointer at 5 gives 28, and at 195 it gives
    // 200 - 28 = 172.
    EXPECT_EQ(*bar.progress.bubbleCentre(), QPointF(28, -12));
    mouse(bar.progress, QEvent::MouseMove, 195, Qt::NoButton);
    EXPECT_EQ(*bar.progress.bubbleCentre(), QPointF(172, -12));
    // The text follows the pointer, not the limited centre: 195 of 200 pixels is 97.5 s, cut to
    // 1:37, whereas 172 would read 1:26.
    EXPECT_EQ(bar.progress.bubbleText(), QStringLiteral("1:37"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar.progress, &leave);
    EXPECT_FALSE(bar.progress.bubbleCentre().has_value());
}

TEST(NowPlayingView, TextsForWhatPlaysAndWhatIsIgnored)
{
    NowPlayingView view([](double) {}, std::chrono::seconds(1));
    view.setInputs({.ignoredAppName = QStringLiteral("Spotify"), .fallbackControl = true});
    EXPECT_EQ(shownText(&view, QStringLiteral("nothingPlaying")),
              QStringLiteral("Ignored on this receiver: Spotify\nPlay/pause goes to the fallback player."));
    view.setInputs({.ignoredAppName = QStringLiteral("Spotify")});
    EXPECT_EQ(shownText(&view, QStringLiteral("nothingPlaying")), QStringLiteral("Ignored on this receiver: Spotify"));
    // Inputs replace the previous ones as a whole, so fields left out return to their defaults and
    // the ignored player is forgotten.
    view.setInputs({});
    EXPECT_EQ(shownText(&view, QStringLiteral("nothingPlaying")), QStringLiteral("Nothing playing"));

    NowPlayingInfo info;
    info.bundleIdentifier = QStringLiteral("com.apple.Safari");
    // With no title a placeholder is shown, but with no artist the label disappears altogether.
    info.artist = QString();
    view.setInputs({.info = info});
    EXPECT_EQ(shownToolTip(&view, QStringLiteral("title")), QStringLiteral("Unknown title"));
    EXPECT_EQ(shown<QLabel>(&view, QStringLiteral("artist")), nullptr);
    EXPECT_EQ(shownToolTip(&view, QStringLiteral("player")), QStringLiteral("Safari"));
    EXPECT_EQ(shown<Progress>(&view), nullptr) << "no bar without a position and a length";
    // An identifier without a friendly name is shown as it came.
    info.bundleIdentifier = QStringLiteral("org.videolan.vlc");
    view.setInputs({.info = info});
    EXPECT_EQ(shownToolTip(&view, QStringLiteral("player")), QStringLiteral("org.videolan.vlc"));
}

// The bar advances between reports at the reported rate, on the view's own timer.
TEST(NowPlayingView, ThePositionAdvancesWhilePlaying)
{
    NowPlayingView view([](double) {}, std::chrono::milliseconds(100));
    NowPlayingInfo info;
    info.elapsedTime = 10;
    info.duration = 300;
    info.playbackRate = 2;
    info.playing = true;
    // Three seconds old at double rate: 10 + 3 * 2 = 16, shown as 0:16.
    info.timestamp = QDateTime::currentDateTimeUtc().addSecs(-3);
    view.setInputs({.info = info});
    Progress *progress = shown<Progress>(&view);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->leadingText(), QStringLiteral("0:16"));
    // While paused the age of the report no longer counts, so the reported 10 s stands as it is.
    info.playing = false;
    view.setInputs({.info = info});
    EXPECT_EQ(progress->leadingText(), QStringLiteral("0:10"));
    info.playing = true;
    // 3.1 s at double rate gives 16.2, which leaves about 0.4 s of real time before the text would
    // turn to 0:17 and makes the check less sensitive to a slow run.
    info.timestamp = QDateTime::currentDateTimeUtc().addMSecs(-3100);
    view.setInputs({.info = info});
    EXPECT_EQ(progress->leadingText(), QStringLiteral("0:16"));
    // Hidden, as while the popover is closed, the position does not tick.
    runEventsFor(std::chrono::milliseconds(1200));
    // The 1.2 s just spent are worth 2.4 s of playback, so ticking would have moved the text to
    // 0:18 or beyond.
    EXPECT_EQ(progress->leadingText(), QStringLiteral("0:16")) << "nothing ticks while hidden";
    // No events are run before the next check, so the text must be renewed during the call itself
    // and not by the first tick.
    view.show();
    EXPECT_NE(progress->leadingText(), QStringLiteral("0:16")) << "brought up to date when shown";
    const QString shown = progress->leadingText();
    ASSERT_TRUE(waitUntil([&] { return progress->leadingText() != shown; })) << "and ticking";
}

TEST(SkipSymbol, NumbersAndSizes)
{
    EXPECT_EQ(SkipSymbol::text(-10), QStringLiteral("10"));
    // The smallest qint64 has no positive counterpart in its own type, so a plain negation would
    // overflow; the magnitude must still come out in full.
    EXPECT_EQ(SkipSymbol::text(std::numeric_limits<qint64>::min()), QStringLiteral("9223372036854775808"));
    EXPECT_EQ(SkipSymbol::digitPointSize(99), 11);
    EXPECT_EQ(SkipSymbol::digitPointSize(-100), 9);
    // The sign picks the direction, and zero counts as backward.
    EXPECT_EQ(SkipSymbol::symbolName(0), QStringLiteral("gobackward"));
    EXPECT_EQ(SkipSymbol::symbolName(1), QStringLiteral("goforward"));
    EXPECT_FALSE(SkipSymbol::pixmap(std::numeric_limits<qint64>::min(), Qt::black).isNull());
}

// The controls on a model connected to a receiver whose reports the test writes.
class ConnectedControls : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a
    // connection.
    void SetUp() override
    {
        ASSERT_TRUE(h.connectToDen(receiver, key));
    }

    // Returns once the model holds exactly this state. A view still needs refresh() afterwards.
    // The state should differ from the last one, or the wait is over before the message arrives. A
    // failed assertion leaves only this helper, not the calling test.
    void report(const RemoteState &state)
    {
        ASSERT_TRUE(receiver.send(RemoteMessage::state(state)));
        ASSERT_TRUE(waitUntil([&] { return h.model.state() == state; }));
    }

    // The order matters: the receiver is built from the key, and the harness, declared last, is
    // torn down while the receiver still exists.
    PairingKey key = *PairingKey::generate();
    ScriptedReceiver receiver{key};
    ControllerHarness h;
};

TEST_F(ConnectedControls, SkipButtonsReadTheStoredAmountsAndTellTheirDirection)
{
    ASSERT_TRUE(h.defaults.setValue(AppSettings::skipShortSeconds.key, 5));
    ASSERT_TRUE(h.defaults.setValue(AppSettings::skipLongSeconds.key, 120));
    TransportView view(h.model, h.defaults);
    const QList<QToolButton *> skips = skipButtons(view);
    // From left to right, with the long skips on the outside. The labels below drop the sign, so
    // only the tooltip and the symbol tell the direction.
    const QList<qint64> amounts{-120, -5, 5, 120};
    ASSERT_EQ(skips.size(), amounts.size());
    QStringList labels, tooltips;
    for (int i = 0; i < skips.size(); ++i) {
        QToolButton *button = skips[i];
        labels << button->text();
        tooltips << button->toolTip();
        // Two digits drawn larger than three.
        const QPixmap symbol = SkipSymbol::pixmap(amounts[i], view.palette().color(QPalette::WindowText));
        // Compares the pixels, at the symbol's own size so that no scaling blurs the result.
        EXPECT_TRUE(button->icon().pixmap(symbol.size()).toImage() == symbol.toImage()) << amounts[i];
        EXPECT_TRUE(button->isEnabled()) << "nothing plays: skipping is allowed";
    }
    EXPECT_EQ(labels, (QStringList{"120", "5", "5", "120"}));
    EXPECT_EQ(tooltips, (QStringList{"Back 120 seconds", "Back 5 seconds", "Forward 5 seconds", "Forward 120 seconds"}));
    for (const char *name : {"Previous", "Next"}) {
        QToolButton *button = spoken<QToolButton>(&view, QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->toolTip(), QLatin1String(name));
    }
    // The button exists from the start and is only hidden, so the pointer stays valid when the
    // live stream brings it into view.
    QToolButton *stop = spoken<QToolButton>(&view, QStringLiteral("Stop"));
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->isVisibleTo(&view));

    // A live stream cannot be skipped.
    RemoteState live;
    // Playing without a duration is what makes this a live stream.
    live.nowPlaying = NowPlayingInfo{.bundleIdentifier = QStringLiteral("tv.plex.desktop"), .playing = true};
    report(live);
    view.refresh();
    for (QToolButton *button : skips) {
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->toolTip(), TransportView::noSkipText);
    }
    EXPECT_TRUE(stop->isVisibleTo(&view));
    // Clicked before Stop on purpose: click() does nothing on a disabled button, but a skip that
    // got through would reach the receiver first and fail the comparison below.
    spoken<QToolButton>(&view, QStringLiteral("Forward 5 seconds"))->click();
    stop->click();
    ASSERT_TRUE(waitUntil([&] { return receiver.commands().size() == 1; }));
    EXPECT_EQ(receiver.commands(), QList<RemoteCommand>{RemoteCommand::stop()});
}

TEST_F(ConnectedControls, TheSliderIgnoresReportsWhileDraggedAndSendsTheFinalLevel)
{
    auto now = std::chrono::steady_clock::now();
    VolumeView view(h.model, std::chrono::milliseconds(80), [&] { return now; });
    QSlider *slider = spoken<QSlider>(&view, QStringLiteral("Volume"));
    QToolButton *mute = spoken<QToolButton>(&view, QStringLiteral("Mute"));
    ASSERT_TRUE(slider && mute);
    const auto showsSymbol = [&](const char *name) {
        const int size = VolumeView::iconSize;
        return isSymbol(mute->icon().pixmap(QSize(size, size)), QLatin1String(name), size,
                        view.palette().color(QPalette::WindowText));
    };
    EXPECT_TRUE(showsSymbol("speaker.slash.fill")) << "no state: level 0";
    // Clicked before any report has come, so there is no mute state to toggle. The command is
    // checked further down as the first one received.
    mute->click();

    RemoteState state;
    // The symbol changes at one half: 0.49 still has the single wave, 0.5 has three.
    state.volume = 0.49;
    report(state);
    view.refresh();
    EXPECT_TRUE(showsSymbol("speaker.wave.1.fill"));
    state.volume = 0.5;
    report(state);
    view.refresh();
    EXPECT_TRUE(showsSymbol("speaker.wave.3.fill"));

    // The signal is emitted by hand because no pointer is involved; it tells the view that a drag
    // has begun.
    emit slider->sliderPressed();
    // The slider counts in thousandths, so 900 is a volume of 0.9. The steps span 400 ms, and at
    // one level per 80 ms that allows at most 1 + 400 / 80 = 6 sends.
    for (int value = 500; value <= 900; value += 10) {
        now += std::chrono::milliseconds(10);
        slider->setValue(value);
    }
    state.volume = 0.2;
    report(state);
    view.refresh();
    EXPECT_EQ(slider->value(), 900) << "a report during the drag does not move the slider";
    emit slider->sliderReleased();
    // Waits for the last command and not for a number of them, since how many levels pass the
    // throttle is only bounded.
    ASSERT_TRUE(waitUntil([&] {
        return !receiver.commands().isEmpty() && receiver.commands().last() == RemoteCommand::setVolume(0.9);
    }));
    const QList<RemoteCommand> sent = receiver.commands();
    EXPECT_EQ(sent.first(), RemoteCommand::setMuted(true)) << "mute without a state mutes";
    EXPECT_LE(sent.size(), 1 + 6 + 1) << "400 ms of dragging, one level per 80 ms, and the final one";

    state.volume = 0.3;
    report(state);
    view.refresh();
    EXPECT_EQ(slider->value(), 300);
    // Muting wins over the level: the slashed symbol appears although the volume is still 0.3.
    state.muted = true;
    report(state);
    view.refresh();
    EXPECT_TRUE(showsSymbol("speaker.slash.fill"));
}
