/*
 * Presses real keys on the test's X server and checks what arrives at a receiver with fake
 * backends. A press travels from xdotool through the X server to the grabs of GlobalShortcuts,
 * then through the controller model over TLS to the receiver, whose recorded commands and volume
 * the tests compare. ShortcutsTab and its recorders change the combinations on the same
 * GlobalShortcuts object. Combinations are stored in the harness's defaults, so destroying that
 * object and building another plays the part of a new launch. Presses that should do nothing are
 * followed by one that does something, which gives the test an event to wait for.
 */
#include "Quenlark/AppSettings.h"
#include "Quenlark/Hotkeys.h"
#include "Quenlark/UserCommands.h"
#include "Quenlark/ui/GlobalShortcuts.h"
#include "Quenlark/ui/ShortcutRecorder.h"
#include "Quenlark/ui/ShortcutsTab.h"
#include "models/ControllerHarness.h"
#include "support/ScopedEnvironment.h"
#include "support/ServerHarness.h"
#include "support/Wait.h"
#include "ui/ShortcutRow.h"

#include <QApplication>
#include <QDir>
#include <QKeySequenceEdit>
#include <QProcess>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Presses keys on the test's X server, as a user on the keyboard would.
bool press(const QString &keys)
{
    // True means that xdotool ran and exited with 0, not that anyone received the key. Waiting for
    // the process does not run the application's event loop, so callers follow up with waitUntil
    // before they look at the effect.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// Another client of the X server that holds a combination, as a desktop's
// own shortcut daemon does.
class OtherClient {
public:
    // With no display name given, xcb takes the server from DISPLAY. The pointer is never null,
    // even when connecting fails, so grab asks for the connection's error state and the destructor
    // can disconnect in either case.
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr)) {}
    // Closing the connection also makes the X server drop the grabs held through it.
    ~OtherClient() { xcb_disconnect(m_connection); }
    // A copy would disconnect the same connection a second time.
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    // Grabs the key on the root window under every keycode that yields the keysym, and stops at
    // the first refusal. The checked request waits for the server's verdict, so after true the
    // combination is already held when the next client asks for it. False also covers a broken
    // connection and a keysym the layout does not have.
    bool grab(xcb_keysym_t keysym, uint16_t modifiers)
    {
        if (xcb_connection_has_error(m_connection))
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t *keycodes = xcb_key_symbols_get_keycode(symbols, keysym);
        bool granted = keycodes != nullptr;
        // The list ends with XCB_NO_SYMBOL, and it is null when no key yields the keysym.
        for (xcb_keycode_t *keycode = keycodes; granted && *keycode != XCB_NO_SYMBOL; ++keycode) {
            xcb_generic_error_t *error = xcb_request_check(
                m_connection, xcb_grab_key_checked(m_connection, 0, root, modifiers, *keycode, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
            // A null error means the grab was granted. The X server refuses one that another
            // client already holds.
            granted = error == nullptr;
            std::free(error);
        }
        // Both the keycode list and an error reply belong to the caller and are released with
        // free, which accepts null.
        std::free(keycodes);
        xcb_key_symbols_free(symbols);
        return granted;
    }

private:
    xcb_connection_t *m_connection;
};

// A controller model connected over loopback TLS to a receiver with fake
// backends, and the shortcuts grabbed on the test's own X server.
class GlobalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        served = ServedReceiver::start(ServedReceiver::Options{}, &why);
        ASSERT_TRUE(served) << why.toStdString();
        // The receiver takes transport commands only while something plays.
        served->media->setNowPlaying(playing(QStringLiteral("Song"), QStringLiteral("org.example.player")));
        const DiscoveredReceiver receiver = receiverAt(QStringLiteral("Test Receiver"), served->port);
        // The key is stored under the receiver's name before the selection, so that it is there
        // when the connection is made.
        harness.keyStore.keys.insert_or_assign(receiver.name, served->key);
        harness.discover({receiver});
        harness.model.select(receiver);
        ASSERT_TRUE(harness.waitForConnection(LinkState::connected));
        shortcuts = std::make_unique<GlobalShortcuts>(harness.model, harness.defaults);
        // Without real grabs the key presses in these tests would reach nothing, so the fixture
        // stops here.
        ASSERT_TRUE(shortcuts->grabsKeys());
    }

    std::vector<MediaCommand> commands() const { return served->media->commands(); }
    // Returns as soon as enough commands have arrived, even if there are more. The tests then
    // compare the whole list, so an extra command fails them.
    bool waitForCommands(std::size_t count)
    {
        return waitUntil([&] { return commands().size() >= count; });
    }

    // The order matters at the end: shortcuts was built on the harness's model and defaults and is
    // destroyed before them, and the receiver goes last.
    std::unique_ptr<ServedReceiver> served;
    ControllerHarness harness;
    std::unique_ptr<GlobalShortcuts> shortcuts;
};

TEST_F(GlobalShortcutsTest, ThePressedCombinationSendsItsCommandWithTheSettingsOfThatMoment)
{
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+super+space")));
    ASSERT_TRUE(waitForCommands(1));
    EXPECT_EQ(commands(), std::vector<MediaCommand>{MediaCommand::togglePlayPause});

    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+super+Up")));
    // The volume is a floating-point sum, hence the small tolerance.
    ASSERT_TRUE(waitUntil([&] { return qAbs(served->media->volume() - 0.55) < 1e-9; }))
        << served->media->volume();
    // 40 is read as the largest step, 25 %, at the next press.
    ASSERT_TRUE(harness.defaults.setInteger(AppSettings::volumeStepPercent.key, 40).ok());
    // From 0.55, a step held to 25 % leads to 0.80, where an unlimited 40 % would give 0.95. The
    // same GlobalShortcuts object is in use, so the setting must be read at the press.
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+super+Up")));
    ASSERT_TRUE(waitUntil([&] { return qAbs(served->media->volume() - 0.80) < 1e-9; }))
        << served->media->volume();

    // The skip is sent before the comma's command. Had it counted as a transport command, it would
    // stand between the two expected ones.
    ASSERT_TRUE(press(QStringLiteral("shift+ctrl+alt+super+Left")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+super+comma")));
    ASSERT_TRUE(waitForCommands(2));
    EXPECT_EQ(commands(), (std::vector<MediaCommand>{MediaCommand::togglePlayPause, MediaCommand::previous}))
        << "the long skip is a seek, not a transport command";
}

TEST_F(GlobalShortcutsTest, AClearedShortcutSendsNothingAndStaysClearedAcrossLaunches)
{
    {
        // The tab is built on *shortcuts, so its block closes before that object is destroyed
        // further down.
        ShortcutsTab tab(*shortcuts, harness.defaults);
        QPushButton *clear = rowPart<QPushButton>(tab, "clear", UserCommand::next);
        ShortcutRecorder *recorder = rowPart<ShortcutRecorder>(tab, "recorder", UserCommand::next);
        ASSERT_TRUE(clear && recorder);
        EXPECT_EQ(recorder->keySequence(), Hotkeys::defaultCombination(UserCommand::next));
        clear->click();
        EXPECT_TRUE(recorder->keySequence().isEmpty()) << "cleared, not back to the default";
    }

    // The cleared combination goes first and a working one second, so that a command sent by
    // mistake would be in the list before stop.
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+super+period")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+super+s")));
    ASSERT_TRUE(waitForCommands(1));
    EXPECT_EQ(commands(), std::vector<MediaCommand>{MediaCommand::stop}) << "the other shortcuts still work";

    // Reset on its own line, because the assignment alone would build the new object while the old
    // one was still alive, which does not happen between launches.
    shortcuts.reset();
    shortcuts = std::make_unique<GlobalShortcuts>(harness.model, harness.defaults);
    EXPECT_TRUE(shortcuts->combination(UserCommand::next).isEmpty());
    EXPECT_EQ(shortcuts->combination(UserCommand::stop), Hotkeys::defaultCombination(UserCommand::stop));

    // A recorded combination replaces the default, for this run and the next.
    ASSERT_TRUE(shortcuts->setCombination(UserCommand::next, QKeySequence(QStringLiteral("Ctrl+Alt+N, Ctrl+X"))).ok());
    // Of the two chords given, only the first is kept: a grab reacts to a single combination.
    EXPECT_EQ(shortcuts->combination(UserCommand::next), QKeySequence(QStringLiteral("Ctrl+Alt+N")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(waitForCommands(2));
    EXPECT_EQ(commands(), (std::vector<MediaCommand>{MediaCommand::stop, MediaCommand::next}));
    // A second, temporary object reads the combination back from the stored settings, not from the
    // memory of the first.
    EXPECT_EQ(GlobalShortcuts(harness.model, harness.defaults).combination(UserCommand::next),
              QKeySequence(QStringLiteral("Ctrl+Alt+N")));
}

TEST_F(GlobalShortcutsTest, WhileARecorderHasTheFocusTheKeysAreLetGo)
{
    ShortcutsTab tab(*shortcuts, harness.defaults);
    tab.show();
    QKeySequenceEdit *recorder = rowPart<ShortcutRecorder>(tab, "recorder", UserCommand::next);
    tab.activateWindow();
    // A widget can have the keyboard focus only in an active window, so the test waits for that
    // first.
    ASSERT_TRUE(waitUntil([&] { return tab.isActiveWindow(); }));
    recorder->setFocus();
    ASSERT_TRUE(waitUntil([&] { return recorder->hasFocus(); }));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+super+space")));
    recorder->clearFocus();
    ASSERT_TRUE(waitUntil([&] { return !recorder->hasFocus(); }));
    // That this press works also shows that the keys are grabbed again once the recorder has lost
    // the focus.
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+super+s")));
    ASSERT_TRUE(waitForCommands(1));
    EXPECT_EQ(commands(), std::vector<MediaCommand>{MediaCommand::stop}) << "the press while recording sent nothing";
}

TEST_F(GlobalShortcutsTest, ACombinationAnotherProgramHoldsIsNamedUntilOtherKeysAreRecorded)
{
    // The fixture's own grabs have to go first, or the X server would refuse the other client the
    // combination.
    shortcuts.reset();
    OtherClient other;
    // A space character's code is also its keysym. The masks are Control, Mod1 and Mod4, which
    // carry Ctrl, Alt and Super in the usual X layout.
    ASSERT_TRUE(other.grab(' ', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4));
    shortcuts = std::make_unique<GlobalShortcuts>(harness.model, harness.defaults);
    EXPECT_EQ(shortcuts->taken(), QList<UserCommand>{UserCommand::playPause});
    ShortcutsTab tab(*shortcuts, harness.defaults);
    const auto *taken = tab.findChild<QLabel *>(QStringLiteral("takenNotice"));
    ASSERT_NE(taken, nullptr);
    // The tab is never shown in this test, so isVisible would be false for each of its children.
    // isVisibleTo tells whether the label would appear along with the tab.
    EXPECT_TRUE(taken->isVisibleTo(&tab));
    EXPECT_EQ(taken->text(), QStringLiteral("Another program already uses the keys of %1. Record other keys here.")
                                 .arg(rowPart<QLabel>(tab, "title", UserCommand::playPause)->text()));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+super+s")));
    ASSERT_TRUE(waitForCommands(1));
    EXPECT_EQ(commands(), std::vector<MediaCommand>{MediaCommand::stop}) << "the other shortcuts are grabbed";

    // The new keys are free, so the command leaves the taken list, and the notice in the tab
    // already open disappears without rebuilding it.
    ASSERT_TRUE(shortcuts->setCombination(UserCommand::playPause, QKeySequence(QStringLiteral("Ctrl+Alt+P"))).ok());
    EXPECT_TRUE(shortcuts->taken().isEmpty());
    EXPECT_FALSE(taken->isVisibleTo(&tab));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+p")));
    ASSERT_TRUE(waitForCommands(2));
    EXPECT_EQ(commands(), (std::vector<MediaCommand>{MediaCommand::stop, MediaCommand::togglePlayPause}));
}

// On a French keyboard the comma is where an American one has the M.
TEST_F(GlobalShortcutsTest, AnotherKeyboardLayoutIsGrabbedAgain)
{
    // The layout belongs to the X server and outlasts this test, which is why the American one is
    // set again at the end.
    const auto layout = [](const char *name) {
        QProcess setxkbmap;
        setxkbmap.start(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QString::fromLatin1(name)});
        return setxkbmap.waitForFinished(10000) && setxkbmap.exitStatus() == QProcess::NormalExit
            && setxkbmap.exitCode() == 0;
    };
    ASSERT_TRUE(layout("fr"));
    // The grabs move once the application has read the change; until then a
    // press reaches no one.
    ASSERT_TRUE(waitUntil([&] {
        // Each round lets the application read pending events, presses the key and waits up to
        // half a second for a command. A round that comes too early is simply repeated.
        runEventsFor(std::chrono::milliseconds(50));
        return press(QStringLiteral("ctrl+alt+super+comma"))
            && waitUntil([&] { return !commands().empty(); }, std::chrono::milliseconds(500));
    })) << "the comma is not grabbed where the French layout has it";
    // Only the first command is compared, since repeated rounds may have sent the same one more
    // than once.
    EXPECT_EQ(commands().front(), MediaCommand::previous);
    EXPECT_TRUE(layout("us"));
}

TEST_F(GlobalShortcutsTest, TheShortcutsTabRecordsOnX11)
{
    ShortcutsTab tab(*shortcuts, harness.defaults);
    tab.resize(444, 440);
    tab.show();
    QApplication::processEvents();
    for (UserCommand name : Hotkeys::commands()) {
        const ShortcutRecorder *recorder = rowPart<ShortcutRecorder>(tab, "recorder", name);
        ASSERT_NE(recorder, nullptr) << UserCommands::row(name).name.data();
        // The command to bind in the desktop is listed under Xwayland only, so a plain X11 session
        // has no such label.
        EXPECT_EQ(rowPart<QLabel>(tab, "command", name), nullptr);
        const QString title = rowPart<QLabel>(tab, "title", name)->text();
        EXPECT_EQ(recorder->accessibleName(), title) << "a screen reader says the row's title";
        // The title is part of the name because a bare "Clear" would sound the same in every row.
        EXPECT_EQ(rowPart<QPushButton>(tab, "clear", name)->accessibleName(), QStringLiteral("Clear ") + title);
    }
    // Saving an image does not create missing directories, so the directory is made first.
    QDir().mkpath(QStringLiteral(QUENLARK_SCREENSHOTS));
    EXPECT_TRUE(tab.grab().save(QStringLiteral(QUENLARK_SCREENSHOTS "/settings-shortcuts-x11.png")));
}

// The Super key is "Super" on this desktop, never Qt's "Meta": in the
// defaults and in a combination recorded from the keyboard.
TEST_F(GlobalShortcutsTest, TheRecordersShowTheSuperKeyAsSuper)
{
    ShortcutsTab tab(*shortcuts, harness.defaults);
    tab.show();
    tab.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return tab.isActiveWindow(); }));
    // Super comes first in the text, then Ctrl, Alt and Shift.
    for (const auto &[name, shown] : {std::pair{UserCommand::playPause, "Super+Ctrl+Alt+Space"},
                                      std::pair{UserCommand::forward20, "Super+Ctrl+Alt+Shift+Right"},
                                      std::pair{UserCommand::volumeDown, "Super+Ctrl+Alt+Down"}})
        EXPECT_EQ(rowPart<ShortcutRecorder>(tab, "recorder", name)->text(), QLatin1String(shown)) << UserCommands::row(name).name.data();
    for (UserCommand name : Hotkeys::commands())
        EXPECT_FALSE(rowPart<ShortcutRecorder>(tab, "recorder", name)->text().contains(QLatin1String("Meta"))) << UserCommands::row(name).name.data();

    ShortcutRecorder *recorder = rowPart<ShortcutRecorder>(tab, "recorder", UserCommand::next);
    recorder->setFocus();
    ASSERT_TRUE(waitUntil([&] { return recorder->hasFocus(); }));
    ASSERT_TRUE(press(QStringLiteral("ctrl+super+k")));
    // Qt calls the Super key Meta, so this is the value stored for it. The editor finishes a
    // recording only after a pause without further keys, which the wait has to outlast.
    ASSERT_TRUE(waitUntil([&] { return shortcuts->combination(UserCommand::next) == QKeySequence(Qt::CTRL | Qt::META | Qt::Key_K); }))
        << "the recording never finished";
    // Pressed as Ctrl then Super, shown as Super then Ctrl: the text follows a fixed order, not
    // that of the presses.
    EXPECT_EQ(recorder->text(), QStringLiteral("Super+Ctrl+K"));
    // The tab now goes with the focus in a recorder, as at a quit with the tab open.
}

// Also while a combination is typed halfway (", ...") and in one of chords.
TEST(ShortcutRecorder, NamesEveryMetaKeySuperAndNothingElse)
{
    struct Case {
        const char *native;
        const char *shown;
    };
    // "Meta" is replaced only as a whole key name: before a plus, as in "Meta++" where the key
    // itself is a plus, or at the end of a chord not yet finished. "Metal" stays as it is, and an
    // empty text stays empty.
    for (const Case &c : {Case{"Ctrl+Meta+K, ...", "Ctrl+Super+K, ..."}, Case{"Meta+M, Ctrl+Meta", "Super+M, Ctrl+Super"},
                          Case{"Meta++", "Super++"}, Case{"Ctrl+Alt+Metal", "Ctrl+Alt+Metal"}, Case{"", ""}}) {
        SCOPED_TRACE(c.native);
        EXPECT_EQ(ShortcutRecorder::withSuper(QLatin1String(c.native)), QLatin1String(c.shown));
    }
}

// Through Xwayland the grabs hold, but only X11 windows pass keys to them:
// the tab says so, and gives the commands to bind in the desktop instead.
TEST_F(GlobalShortcutsTest, UnderXwaylandTheTabSaysTheKeysReachOnlyX11WindowsAndListsTheCommands)
{
    {
        // The variable is set for this block only, so the check after it sees the session as it
        // really is.
        ScopedEnvironment wayland("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
        EXPECT_TRUE(ShortcutsTab::runsUnderXwayland());
    }
    EXPECT_FALSE(ShortcutsTab::runsUnderXwayland()) << "a plain X11 session";
    // The session is passed in, so the Xwayland form of the tab can be tested on a plain X server.
    ShortcutsTab tab(*shortcuts, harness.defaults, nullptr, ShortcutsTab::Session::xwayland);
    tab.resize(444, 640);
    tab.show();
    QApplication::processEvents();
    const auto labels = tab.findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *label) {
        // isVisible is true only in a shown window, so the tab has to be shown before the labels
        // are searched.
        return label->isVisible() && label->text() == ShortcutsTab::xwaylandText;
    }));
    for (UserCommand name : Hotkeys::commands()) {
        // The recorders stay next to the commands, because the grabs still work for X11 windows.
        EXPECT_NE(rowPart<ShortcutRecorder>(tab, "recorder", name), nullptr) << UserCommands::row(name).name.data();
        const QLabel *command = rowPart<QLabel>(tab, "command", name);
        ASSERT_NE(command, nullptr) << UserCommands::row(name).name.data();
        EXPECT_TRUE(command->text().startsWith(QStringLiteral("quenlarkctl "))) << UserCommands::row(name).name.data();
    }
    EXPECT_TRUE(tab.grab().save(QStringLiteral(QUENLARK_SCREENSHOTS "/settings-shortcuts-xwayland.png")));
}

} // namespace
