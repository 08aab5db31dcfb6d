/*
 * Lists windows with their process ids and sends a space key to one of them, over a single XCB
 * connection. A request returns a cookie at once and its reply is collected later; the free
 * helpers pair the two, own the reply's memory and turn a failed request into an empty, zero or
 * false result. A window can vanish between listing and pressing, so pressSpace() asks for its
 * root afresh.
 */
#include "receiver/X11Display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace quenlark {

namespace {

constexpr xcb_keysym_t spaceKeysym = 0x20;

template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// XCB allocates replies with malloc and leaves freeing them to the caller. A failed request gives
// null, which is kept as an empty pointer and not passed to free.
template <typename Reply>
ReplyPointer<Reply> owned(Reply *reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // The 1 asks for an existing atom only: a name that nobody has interned yet gives
    // XCB_ATOM_NONE and is not created on the server.
    auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<xcb_window_t> clientList(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t list)
{
    if (list == XCB_ATOM_NONE)
        return {};
    // The maximum length counts 32-bit units, so up to 65536 window ids are read and a longer list
    // is cut there.
    auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, list, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WINDOW)
        return {};
    const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    // The value length is in bytes and an id takes four: 12 bytes make 3 windows.
    return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

std::vector<xcb_window_t> rootChildren(xcb_connection_t *connection, xcb_window_t root)
{
    auto reply = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!reply)
        return {};
    const xcb_window_t *children = xcb_query_tree_children(reply.get());
    return {children, children + xcb_query_tree_children_length(reply.get())};
}

// Press and release events share one layout in the X protocol, so the same struct serves both and
// `type` tells them apart.
bool sendKey(xcb_connection_t *connection, xcb_window_t window, xcb_window_t root, std::uint8_t type,
             std::uint8_t keycode, std::uint32_t mask)
{
    xcb_key_press_event_t event{};
    event.response_type = type;
    event.detail = keycode;
    event.time = XCB_CURRENT_TIME;
    event.root = root;
    event.event = window;
    event.child = XCB_NONE;
    event.event_x = 1;
    event.event_y = 1;
    event.same_screen = 1;
    // The zero after the connection turns propagation off, so the event does not climb to parent
    // windows. The check waits for the server's verdict; no error means the request was accepted,
    // not that the application acted on the key.
    xcb_generic_error_t *error = xcb_request_check(
        connection, xcb_send_event_checked(connection, 0, window, mask, reinterpret_cast<const char *>(&event)));
    const bool delivered = error == nullptr;
    std::free(error);
    return delivered;
}

xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window)
{
    auto reply = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    return reply ? reply->root : XCB_NONE;
}

} // namespace

std::unique_ptr<X11Display> X11Display::open()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns a connection object even on failure, so the error has to be asked for,
    // and the object still needs xcb_disconnect().
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Display>(new X11Display(connection));
}

X11Display::X11Display(xcb_connection_t *connection) : m_connection(connection) {}

X11Display::~X11Display()
{
    xcb_disconnect(m_connection);
}

bool X11Display::hasXTest() const
{
    // The request takes a length without the terminating zero: sizeof is 6 here, so 5 is sent.
    static constexpr char name[] = "XTEST";
    auto reply = owned(xcb_query_extension_reply(
        m_connection, xcb_query_extension(m_connection, sizeof name - 1, name), nullptr));
    return reply && reply->present;
}

QList<X11Display::TopLevelWindow> X11Display::topLevelWindows() const
{
    const xcb_atom_t clientListAtom = atom(m_connection, "_NET_CLIENT_LIST");
    const xcb_atom_t pidAtom = atom(m_connection, "_NET_WM_PID");

    std::vector<xcb_window_t> windows;
    // The fallback is decided per screen, so one screen may supply its client list while another
    // supplies its root's children.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); it.rem; xcb_screen_next(&it)) {
        std::vector<xcb_window_t> screenWindows = clientList(m_connection, it.data->root, clientListAtom);
        if (screenWindows.empty())
            screenWindows = rootChildren(m_connection, it.data->root);
        windows.insert(windows.end(), screenWindows.begin(), screenWindows.end());
    }

    // All requests first, then all replies: one round trip, not one per window.
    std::vector<xcb_get_property_cookie_t> pids;
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    for (xcb_window_t window : windows) {
        pids.push_back(xcb_get_property(m_connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
        attributes.push_back(xcb_get_window_attributes(m_connection, window));
    }

    QList<TopLevelWindow> result;
    // A missing or malformed pid property leaves pid at 0 and keeps the window; only missing
    // attributes drop it. Both replies are collected before the `continue`, so neither is left
    // waiting in the connection.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        TopLevelWindow window{windows[i], 0, false};
        if (auto pid = owned(xcb_get_property_reply(m_connection, pids[i], nullptr));
            pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4)
            window.pid = *static_cast<const std::uint32_t *>(xcb_get_property_value(pid.get()));
        if (auto attribute = owned(xcb_get_window_attributes_reply(m_connection, attributes[i], nullptr)))
            window.viewable = attribute->map_state == XCB_MAP_STATE_VIEWABLE;
        else
            continue; // gone meanwhile
        result.append(window);
    }
    return result;
}

bool X11Display::pressSpace(std::uint32_t window) const
{
    const std::uint8_t keycode = spaceKeycode();
    const xcb_window_t root = rootOf(m_connection, window);
    if (keycode == 0 || root == XCB_NONE)
        return false;
    // The release goes out only after the press was accepted.
    return sendKey(m_connection, window, root, XCB_KEY_PRESS, keycode, XCB_EVENT_MASK_KEY_PRESS)
        && sendKey(m_connection, window, root, XCB_KEY_RELEASE, keycode, XCB_EVENT_MASK_KEY_RELEASE);
}

std::uint8_t X11Display::spaceKeycode() const
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto reply = owned(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr));
    if (!reply || reply->keysyms_per_keycode == 0)
        return 0;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    // The table holds keysyms_per_keycode entries for each keycode, starting at min_keycode, so
    // dividing the index gives the keycode's offset. With a minimum of 8 and 7 entries each, a
    // match at index 399 gives 8 + 57 = 65.
    for (int i = 0; i < total; ++i) {
        if (keysyms[i] == spaceKeysym)
            return setup->min_keycode + i / reply->keysyms_per_keycode;
    }
    // Valid X keycodes start at 8, which leaves 0 free to mean that no key was found.
    return 0;
}

} // namespace quenlark
