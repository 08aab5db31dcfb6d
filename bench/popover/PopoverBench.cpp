// The popover's figures on an X server of its own: the time from a click on
// the tray icon to the popover's first paint, and the CPU it takes while it
// shows a playing item and while it is hidden with one playing. Prints one
// line per figure.
#include "Percentiles.h"
#include "Quenlark/ui/NowPlayingView.h"
#include "Quenlark/ui/PopoverView.h"
#include "Quenlark/ui/QuenlarkApp.h"
#include "models/ControllerHarness.h"
#include "support/SecretServiceSandbox.h"
#include "support/ServerHarness.h"
#include "support/TopLevel.h"
#include "support/Wait.h"
#include "support/XvfbDisplay.h"
#include "ui/PopoverScene.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSystemTrayIcon>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Stamps the first press on the tray icon and the popover's first paint after it.
class OpenTimer : public QObject {
public:
    // The clock starts once and keeps running; both stamps are offsets from it. The popover is
    // only compared with, never called.
    explicit OpenTimer(QWidget *popover)
        : m_popover(popover)
    {
        m_clock.start();
    }
    // Call before each click: until then the old stamps stand, and further presses and paints are
    // ignored.
    void arm()
    {
        m_pressed = -1;
        m_painted = -1;
    }
    bool done() const { return m_painted >= 0; }
    // Meaningful only once done() is true; the stamps are in nanoseconds, so 5,000,000 and
    // 45,000,000 give 40 ms.
    double milliseconds() const { return (m_painted - m_pressed) / 1e6; }

protected:
    // Installed on the application, so it sees events for every object on the GUI thread. It runs
    // before the receiver does, so the paint stamp marks the start of painting, not its end.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Any press in this process counts, not only one on the icon, but just the first after
        // arm(): the same click may be delivered to more than one object.
        if (event->type() == QEvent::MouseButtonPress && m_pressed < 0)
            m_pressed = m_clock.nsecsElapsed();
        else if (event->type() == QEvent::Paint && watched == m_popover && m_pressed >= 0 && m_painted < 0)
            m_painted = m_clock.nsecsElapsed();
        return false;
    }

private:
    QWidget *m_popover;
    QElapsedTimer m_clock;
    // Below zero means not seen yet, for both stamps.
    qint64 m_pressed = -1;
    qint64 m_painted = -1;
};

// Blocks until xdotool has exited; false if it could not be started or failed. The press is
// stamped when Qt delivers it, so the tool's own start-up is not in the figure.
bool clickAt(QPoint point)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                              QStringLiteral("click"), QStringLiteral("1")})
        == 0;
}

// Counts the paints and layout passes of one widget and its children.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget)
        : m_widget(widget)
    {
    }
    int paints = 0;
    int layouts = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An application-wide filter also sees objects that are not widgets, for which the cast
        // below would be invalid.
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        // isAncestorOf is false for the widget itself, so that is compared separately.
        if (widget != m_widget && !m_widget->isAncestorOf(widget))
            return false;
        if (event->type() == QEvent::Paint)
            ++paints;
        else if (event->type() == QEvent::LayoutRequest)
            ++layouts;
        return false;
    }

private:
    QWidget *m_widget;
};

// User plus kernel time. RUSAGE_SELF covers all threads of the process, RUSAGE_THREAD just the
// calling one, so the latter must be read on the GUI thread.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// True when at least one opening was timed, whether or not it met the target.
bool measureOpenTime()
{
    QString why;
    const std::unique_ptr<SecretServiceSandbox> secrets = SecretServiceSandbox::start(&why);
    if (!secrets) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return false;
    }
    secrets->stopKeyring();
    QProcess trayer;
    trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                            QStringLiteral("right"), QStringLiteral("--widthtype"),
                                            QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
    // Without a host there is no tray for the icon to sit in. On this early return QProcess's
    // destructor ends trayer.
    if (!waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(10))) {
        std::fputs("no tray host\n", stderr);
        return false;
    }
    // The inner block destroys the application object, and its icon with it, before the tray host
    // is killed.
    bool ok = false;
    {
        QuenlarkApp app;
        app.start();
        // The icon in the XEmbed tray, and the popover among the windows.
        auto *popover = topLevel<PopoverView>();
        QRect icon;
        if (popover && waitUntil([&] {
                const auto *tray = app.findChild<QSystemTrayIcon *>();
                icon = tray ? tray->geometry() : QRect();
                // The origin until the host, aligned right, has embedded it.
                return icon.isValid() && icon.topLeft() != QPoint(0, 0);
            })) {
            OpenTimer timer(popover);
            // On the application rather than on the popover, since the press goes to the tray icon
            // and not to the popover.
            QApplication::instance()->installEventFilter(&timer);
            std::vector<double> times;
            for (int i = 0; i < 30; ++i) {
                // Armed before the click, so that neither stamp can be left over from the previous
                // round.
                timer.arm();
                // A failed click or a paint that never comes ends the series, but the times
                // already taken are still reported.
                if (!clickAt(icon.center()) || !waitUntil([&] { return timer.done(); }))
                    break;
                times.push_back(timer.milliseconds());
                // The second click closes the popover, and the wait makes sure it is gone, or the
                // next click would close it instead of opening it. The timer ignores this press,
                // as it is not armed again yet.
                clickAt(icon.center());
                waitUntil([&] { return !popover->isVisible(); });
                runEventsFor(std::chrono::milliseconds(100));
            }
            QApplication::instance()->removeEventFilter(&timer);
            // percentile() must not be given an empty vector. With all 30 openings, the p95 is
            // index 28, the second slowest.
            if (!times.empty()) {
                std::printf("popover open, press on the tray icon to first paint (%zu opens): "
                            "median %.1f ms, p95 %.1f ms, max %.1f ms (target < 100 ms)\n",
                            times.size(), bench::percentile(times, 0.5), bench::percentile(times, 0.95),
                            bench::percentile(times, 1.0));
                ok = true;
            }
        }
    }
    trayer.kill();
    trayer.waitForFinished(5000);
    return ok;
}

// With the popover shown, or hidden as it is most of the day.
bool measurePlayingCpu(std::chrono::seconds duration, bool shown)
{
    QString why;
    const std::unique_ptr<ServedReceiver> served = ServedReceiver::start(ServedReceiver::Options{}, &why);
    if (!served) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return false;
    }
    // With a position and a length, so the seek bar and its clock move every second.
    NowPlayingInfo info = playing(QStringLiteral("Song"), QStringLiteral("org.example.player"));
    info.artist = QStringLiteral("Artist");
    // From 30 s at rate 1, the 2 s of settling and main's 20 s of measuring bring the position to
    // a little over 52 s, far from the end at 240, so the bar moves throughout.
    info.elapsedTime = 30.0;
    info.duration = 240.0;
    info.playbackRate = 1.0;
    info.timestamp = QDateTime::currentDateTimeUtc();
    served->media->setNowPlaying(info);
    PopoverScene scene(ControllerModel::Durations{});
    const DiscoveredReceiver receiver = receiverAt(QStringLiteral("Den"), served->port);
    // The key is stored under the receiver's name before the model selects it, so that it is there
    // when the connection is made.
    scene.h.keyStore.keys.insert_or_assign(receiver.name, served->key);
    scene.h.discover({receiver});
    scene.h.model.select(receiver);
    if (!scene.h.waitForConnection(LinkState::connected)) {
        std::fputs("no connection to the receiver\n", stderr);
        return false;
    }
    scene.view->adjustSize();
    scene.view->show();
    NowPlayingView *nowPlaying = scene.view->findChild<NowPlayingView *>();
    if (nowPlaying == nullptr || !waitUntil([&] { return nowPlaying->isVisible(); })) {
        std::fputs("the popover shows no playing item\n", stderr);
        return false;
    }
    // Even the hidden case is shown first, so it measures a popover that has been built, laid out
    // and filled, then closed.
    if (!shown) {
        scene.view->hide();
        waitUntil([&] { return !scene.view->isVisible(); });
    }
    // Lets the work of connecting, showing and hiding die down before the first readings.
    runEventsFor(std::chrono::seconds(2));
    // Shown, only the now-playing block is counted; hidden, the whole popover, where any paint at
    // all is of interest. The cast gives both branches one type.
    PaintCounter counter(shown ? static_cast<QWidget *>(nowPlaying) : scene.view.get());
    QApplication::instance()->installEventFilter(&counter);
    const double processBefore = cpuSeconds(RUSAGE_SELF);
    const double guiBefore = cpuSeconds(RUSAGE_THREAD);
    QElapsedTimer wall;
    wall.start();
    runEventsFor(duration);
    // The time that really passed, since the loop may run over the duration; the shares below are
    // divided by it. 0.05 s of CPU in 20 s is 0.25 %.
    const double seconds = wall.nsecsElapsed() / 1e9;
    QApplication::instance()->removeEventFilter(&counter);
    if (shown)
        std::printf("popover showing a playing item for %.0f s (%d paints in the now-playing block): GUI thread "
                    "%.3f %% of a core, whole process (with the receiver's thread) %.3f %% (target < 1 %%)\n",
                    seconds, counter.paints, 100 * (cpuSeconds(RUSAGE_THREAD) - guiBefore) / seconds,
                    100 * (cpuSeconds(RUSAGE_SELF) - processBefore) / seconds);
    else
        std::printf("popover hidden, connected to a receiver that plays, for %.0f s (%d paints, %d layout passes in "
                    "the popover; target 0): GUI thread %.3f %% of a core (target < 0.05 %%), whole process %.3f %%\n",
                    seconds, counter.paints, counter.layouts, 100 * (cpuSeconds(RUSAGE_THREAD) - guiBefore) / seconds,
                    100 * (cpuSeconds(RUSAGE_SELF) - processBefore) / seconds);
    // The targets are only printed; a figure above them does not make this false.
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before QApplication, which connects to the display when it is constructed, and being
    // declared first it is also destroyed after it.
    const std::unique_ptr<XvfbDisplay> display = XvfbDisplay::startForThisProcess();
    if (!display)
        return 1;
    // The tray icon is the build's own image.
    if (qEnvironmentVariableIsEmpty("QUENLARK_RESOURCES_DIR"))
        qputenv("QUENLARK_RESOURCES_DIR", QUENLARK_BUILD_RESOURCES);
    QApplication app(argc, argv);
    // Each result is stored before they are combined, so a failure in one measurement does not
    // keep the others from running and printing.
    const bool opened = measureOpenTime();
    const bool idle = measurePlayingCpu(std::chrono::seconds(20), true);
    const bool hidden = measurePlayingCpu(std::chrono::seconds(20), false);
    return opened && idle && hidden ? 0 : 1;
}
