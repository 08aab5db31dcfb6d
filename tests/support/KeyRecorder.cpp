/*
 * Records the key events that reach an X11 window owned by a separate process. start() runs this
 * same executable again through a link with a chosen name, and runInChild() is the child's side:
 * it opens a window, prints its id and then prints one line per event. The parent reads those
 * lines from the child's standard output. To know that it has read everything so far,
 * eventsSoFar() sends the window a marker message and reads until the child echoes it.
 */
#include "support/KeyRecorder.h"

#include "support/StartFailure.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace quenlark::test {

namespace {

// Only the space key gets a name; other keysyms are printed in hexadecimal without padding, so the
// letter a is "0x61".
QString keysymName(xcb_keysym_t keysym)
{
    return keysym == 0x20 ? QStringLiteral("space") : QStringLiteral("0x%1").arg(keysym, 0, 16);
}

// Uses a short-lived connection of its own. If that connection fails nothing is sent, and the
// caller finds out when no marker line arrives in time.
void sendMarker(const QString &display, std::uint32_t window)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (!xcb_connection_has_error(connection)) {
        xcb_client_message_event_t marker{};
        marker.response_type = XCB_CLIENT_MESSAGE;
        marker.format = 32;
        marker.window = window;
        marker.type = XCB_ATOM_STRING;
        // An empty mask delivers the event to the client that created the window.
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&marker));
        // A round trip before closing: a request still unread when the
        // connection closes may never be carried out.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
}

} // namespace

KeyRecorder::KeyRecorder(const QString &programPath, const QString &display)
    : m_programPath(programPath), m_display(display)
{
}

std::unique_ptr<KeyRecorder> KeyRecorder::start(const QString &linkDirectory, const QString &programName,
                                                const QString &display, QString *why)
{
    std::unique_ptr<KeyRecorder> recorder(new KeyRecorder(linkDirectory + QLatin1Char('/') + programName, display));
    const QString &path = recorder->m_programPath;
    // An existing link is reused, so the same name can be started again in the same directory.
    if (!QFile::exists(path) && !QFile::link(QCoreApplication::applicationFilePath(), path))
        return startFailure(why, QStringLiteral("cannot link ") + path);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(modeVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess &process = recorder->m_process;
    process.setProcessEnvironment(environment);
    // Errors go straight to the test's own standard error, which leaves standard output to the
    // line protocol.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(path, {});
    if (!process.waitForStarted(10'000))
        return startFailure(why, path + QStringLiteral(" did not start: ") + process.errorString());
    QString line;
    if (!recorder->readLineInto(line) || !line.startsWith(QLatin1String("window ")))
        return startFailure(why, path + QStringLiteral(" showed no window"));
    // Skips the 7 characters of "window ": "window 4194305" gives 4194305.
    recorder->m_window = line.mid(7).toUInt();
    return recorder;
}

KeyRecorder::~KeyRecorder()
{
    // The child's loop has no quit message, so it is killed; waiting then reaps it before the
    // QProcess is destroyed.
    m_process.kill();
    m_process.waitForFinished();
}

// Returns the events since the previous call, as lines are consumed when read. The X server
// delivers a client's events in order, so key events it generated before the marker are printed
// before it. Absent when the child has ended or a line takes too long.
std::optional<QStringList> KeyRecorder::eventsSoFar()
{
    sendMarker(m_display, m_window);
    QStringList events;
    QString line;
    while (readLineInto(line)) {
        if (line == QLatin1String("marker"))
            return events;
        events.append(line);
    }
    return std::nullopt;
}

bool KeyRecorder::readLineInto(QString &line)
{
    // The limit applies to each line, not to the whole of eventsSoFar().
    const QDeadlineTimer deadline(20'000); // a safety net, not a measure
    // Buffered lines are checked before the process state, so complete lines already received are
    // still returned after the child has exited. The loop is needed because a read may bring only
    // part of a line.
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired())
            return false;
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    }
    line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return true;
}

// Does not return: each way out is _Exit(), which runs no static destructors or exit handlers in
// this copy of the test program. Codes 2, 3 and 4 tell the failed set-up steps apart.
void KeyRecorder::runInChild()
{
    // A null display name means DISPLAY, which start() puts in the child's environment.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        std::_Exit(2);
    const xcb_setup_t *setup = xcb_get_setup(connection);
    xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;

    // Both ends count: keycodes 8 to 255 are 248.
    const int keycodes = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, keycodes), nullptr),
        &std::free);
    if (!mapping)
        std::_Exit(3);
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());

    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 64, 64, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    // Ties the window to this process for anyone who looks up its owner. The length passed below
    // leaves out the terminating NUL.
    static constexpr char pidName[] = "_NET_WM_PID";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> pidAtom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof pidName - 1, pidName), nullptr),
        &std::free);
    if (!pidAtom)
        std::_Exit(4);
    const std::uint32_t pid = getpid();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, pidAtom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(connection, window);
    // A round trip: the window exists and is mapped before anyone looks for it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    std::printf("window %u\n", window);
    // Standard output is a pipe here and would be buffered in blocks; without the flush start()
    // would wait for a line that is still in this process.
    std::fflush(stdout);
    // Null means the connection to the X server is gone, which ends the loop.
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        // The top bit marks events sent by another client. The marker arrives as 33 + 128 = 161
        // and has to be masked back to 33 to be recognised.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
            // The table holds a row of keysyms for each keycode, starting at min_keycode. With 7
            // per row and a minimum of 8, keycode 38 is at (38 - 8) * 7 = 210. That is the row's
            // first column, so Shift and other modifiers do not change what is printed.
            const xcb_keysym_t keysym = keysyms[(key->detail - setup->min_keycode) * mapping->keysyms_per_keycode];
            std::printf("%s %s\n", type == XCB_KEY_PRESS ? "press" : "release",
                        keysymName(keysym).toLatin1().constData());
        } else if (type == XCB_CLIENT_MESSAGE) {
            std::printf("marker\n");
        }
        std::fflush(stdout);
        // xcb hands over each event as allocated memory that the caller has to free.
        std::free(event);
    }
    std::_Exit(0);
}

} // namespace quenlark::test
