/*
 * Drives the key-event fallback against virtual X displays and checks from outside which window
 * received the space key. Recorder processes under chosen program names each watch one display,
 * and the tests compare their event lists with what a toggle should have caused. DISPLAY and
 * XDG_DATA_HOME are set through scoped objects, which have to be in place before toggle builds its
 * backend. The first test covers the choice of window, the second the order in which the
 * preconditions are reported.
 */
#include "receiver/KeyEventFallbackBackend.h"

#include "support/KeyRecorder.h"
#include "support/ScopedEnvironment.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Started as a key recorder, this binary records keys instead of running tests.
[[maybe_unused]] const bool startedAsRecorder = [] {
    // This runs while the binary's globals are initialised, ahead of the tests, so the environment
    // variable alone decides which role the process takes.
    if (qEnvironmentVariableIsSet(KeyRecorder::modeVariable))
        KeyRecorder::runInChild();
    return false;
}();

const QString targetProgram = QStringLiteral("quenlark-key-target");
const QString otherProgram = QStringLiteral("quenlark-other-window");
const std::optional<QStringList> oneToggle = QStringList{QStringLiteral("press space"), QStringLiteral("release space")};
// An optional holding an empty list, which differs from an optional without a value: only a list
// that is there and empty matches it.
const std::optional<QStringList> nothing = QStringList();

Result<void> toggle(const QString &bundleIdentifier)
{
    KeyEventFallbackBackend backend([] { return std::optional<QString>(); });
    std::optional<Result<void>> outcome;
    backend.togglePlayPause(bundleIdentifier, [&](Result<void> r) { outcome = std::move(r); });
    EXPECT_TRUE(outcome.has_value()) << "the toggle did not complete";
    return outcome.value_or(Result<void>(Error(Failure{QStringLiteral("no completion")})));
}

// The window that has the input focus, as another client sees it.
class FocusProbe {
public:
    explicit FocusProbe(const QString &display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
    }
    ~FocusProbe() { xcb_disconnect(m_connection); }

    void focus(std::uint32_t window)
    {
        // Setting the focus has no reply. Asking for the focus afterwards sends the buffered
        // request and waits until the server has handled it, since requests of one connection are
        // handled in order.
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    std::uint32_t focused()
    {
        auto *reply = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        // A failed query gives a null reply and is reported as 0, which is no window's identifier.
        const std::uint32_t window = reply ? reply->focus : 0;
        std::free(reply);
        return window;
    }

private:
    xcb_connection_t *m_connection;
};

} // namespace

TEST(FallbackPlayer, PressesSpaceOnceInTheApplicationsFirstWindowOnly)
{
    QString why;
    auto display = XvfbDisplay::start({}, &why);
    ASSERT_TRUE(display) << why.toStdString();
    QTemporaryDir programs;
    QTemporaryDir data;
    ASSERT_TRUE(programs.isValid() && data.isValid());

    auto first = KeyRecorder::start(programs.path(), targetProgram, display->name(), &why);
    ASSERT_TRUE(first) << why.toStdString();
    auto second = KeyRecorder::start(programs.path(), targetProgram, display->name(), &why);
    ASSERT_TRUE(second) << why.toStdString();
    auto other = KeyRecorder::start(programs.path(), otherProgram, display->name(), &why);
    ASSERT_TRUE(other) << why.toStdString();
    // The lower process id decides which window gets the key, and ids need not rise with the order
    // of starting: with 410 for the first and 407 for the second, the second is the lower.
    KeyRecorder &lower = first->pid() < second->pid() ? *first : *second;
    KeyRecorder &higher = first->pid() < second->pid() ? *second : *first;

    QDir(data.path()).mkpath(QStringLiteral("applications"));
    QFile entry(data.path() + QStringLiteral("/applications/org.quenlark.KeyTarget.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // No recorder is named org.quenlark.KeyTarget; the Exec path is what ties that identifier to
    // the running program. Closing the file writes out the buffered text before a toggle can look
    // for it.
    entry.write("[Desktop Entry]\nType=Application\nName=Key target\nExec=" + first->programPath().toUtf8()
                + " %U\n");
    entry.close();

    ScopedEnvironment useDisplay("DISPLAY", display->name());
    ScopedEnvironment useData("XDG_DATA_HOME", data.path());
    FocusProbe probe(display->name());
    // The focus rests on an unrelated window, so a key that merely followed the focus would show
    // up in the wrong recorder.
    probe.focus(other->window());

    for (const QString &id : {targetProgram, QStringLiteral("org.quenlark.KeyTarget")}) {
        SCOPED_TRACE(id.toStdString());
        const Result<void> outcome = toggle(id);
        ASSERT_TRUE(outcome.ok()) << outcome.error().description().toStdString();
        // The second round again expects one press and one release, not two of each, so the
        // comparison relies on each read starting afresh.
        EXPECT_EQ(lower.eventsSoFar(), oneToggle);
        EXPECT_EQ(higher.eventsSoFar(), nothing);
        EXPECT_EQ(other->eventsSoFar(), nothing);
        EXPECT_EQ(probe.focused(), other->window());
    }
}

TEST(FallbackPlayer, AsksForPermissionBeforeLookingForTheApplication)
{
    QString why;
    auto withXTest = XvfbDisplay::start({}, &why);
    ASSERT_TRUE(withXTest) << why.toStdString();
    auto withoutXTest = XvfbDisplay::start({QStringLiteral("-extension"), QStringLiteral("XTEST")}, &why);
    ASSERT_TRUE(withoutXTest) << why.toStdString();
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    auto onPlainDisplay = KeyRecorder::start(programs.path(), targetProgram, withoutXTest->name(), &why);
    ASSERT_TRUE(onPlainDisplay) << why.toStdString();
    // The test binary itself serves as an application that is certainly running but has opened no
    // window.
    const QString windowless = QFileInfo(QCoreApplication::applicationFilePath()).fileName();

    struct Case {
        const char *name;
        std::optional<QString> display;
        QString app;
        RemoteError error;
    };
    // The second row settles the order of the checks: display and application are both missing,
    // and the permission error has to win. The XTEST row does the same for a display that is
    // reachable but lacks the extension.
    const Case cases[] = {
        {"no display, the application runs", std::nullopt, targetProgram, RemoteError::accessibilityNeeded()},
        {"no display, the application does not run", std::nullopt, QStringLiteral("org.quenlark.Absent"),
         RemoteError::accessibilityNeeded()},
        {"a display that cannot be reached", QStringLiteral(":65000"), targetProgram,
         RemoteError::accessibilityNeeded()},
        {"a display without XTEST, the application runs there", withoutXTest->name(), targetProgram,
         RemoteError::accessibilityNeeded()},
        {"the application does not run", withXTest->name(), QStringLiteral("org.quenlark.Absent"),
         RemoteError::fallbackNotRunning()},
        {"the application runs but shows no window here", withXTest->name(), targetProgram,
         RemoteError::fallbackNotRunning()},
        {"a process without any window", withXTest->name(), windowless, RemoteError::fallbackNotRunning()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment display("DISPLAY", c.display);
        const Result<void> outcome = toggle(c.app);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), Error(c.error));
    }
    // Checked once after all rows, so a key sent to the plain display in any of them would be
    // found.
    EXPECT_EQ(onPlainDisplay->eventsSoFar(), nothing);
}
