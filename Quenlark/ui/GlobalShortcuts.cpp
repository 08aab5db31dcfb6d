#include "Quenlark/ui/GlobalShortcuts.h"

#include "Quenlark/Hotkeys.h"
#include "Quenlark/UserCommands.h"
#include "Quenlark/UserDefaults.h"

#include <QGuiApplication>
#include <QJsonObject>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace quenlark {

namespace {

// The X keysym of a Qt key, for the keys a shortcut is likely to use.
std::optional<xcb_keysym_t> keysymOf(Qt::Key key)
{
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        // Keysyms of Latin-1 characters are the characters, in lower case.
        const QChar character(key);
        // Key_A is 0x41 and becomes 0x61, the keysym of a. Shift has no part in this; it goes into
        // the modifier mask.
        return xcb_keysym_t(character.toLower().unicode());
    }
    // Both sides number the function keys in a row, so the offset carries over: F5 is 0xffbe + 4 =
    // 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return xcb_keysym_t(0xffbe + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Enter: return 0xff8d;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Pause: return 0xff13;
    case Qt::Key_Print: return 0xff61;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_VolumeDown: return 0x1008ff11;
    case Qt::Key_VolumeMute: return 0x1008ff12;
    case Qt::Key_VolumeUp: return 0x1008ff13;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause: return 0x1008ff14;
    case Qt::Key_MediaStop: return 0x1008ff15;
    case Qt::Key_MediaPrevious: return 0x1008ff16;
    case Qt::Key_MediaNext: return 0x1008ff17;
    case Qt::Key_MediaPause: return 0x1008ff31;
    default: return std::nullopt;
    }
}

// Alt and Meta are taken as Mod1 and Mod4, their usual places in X. Ctrl+Alt gives 0x04 | 0x08 =
// 0x0c; other flags, such as the keypad's, are dropped.
uint16_t modifierMask(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// Caps Lock and Num Lock must not stop a shortcut, so each is grabbed with
// every combination of the two, and they are ignored in a press.
constexpr uint16_t lockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// What pressed() keeps of an event's state. With Num Lock on, Ctrl arrives as 0x14, and 0x14 &
// 0x4d leaves 0x04, the mask stored with the grab.
constexpr uint16_t relevantMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

// The passive grabs on the root window of one X connection (Qt's own).
class GlobalShortcuts::X11Grabs {
public:
    struct Grab {
        xcb_keycode_t keycode;
        uint16_t modifiers;
        UserCommand command;
    };

    X11Grabs(xcb_connection_t *connection, xcb_window_t root)
        : m_connection(connection), m_root(root), m_symbols(xcb_key_symbols_alloc(connection))
    {
        static constexpr char xkb[] = "XKEYBOARD";
        // Extension events have no fixed numbers, so the server is asked for the first one. The
        // call waits for the reply, which the caller has to free.
        xcb_query_extension_reply_t *extension = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof xkb - 1, xkb), nullptr);
        if (extension && extension->present)
            m_xkbEvent = extension->first_event;
        std::free(extension);
    }
    ~X11Grabs()
    {
        ungrabAll();
        xcb_key_symbols_free(m_symbols);
    }
    X11Grabs(const X11Grabs &) = delete;
    X11Grabs &operator=(const X11Grabs &) = delete;

    // The server counts each lock state as a separate grab, so the release repeats the loop of
    // grab(). The flush sends the requests, which xcb may otherwise keep in its buffer.
    void ungrabAll()
    {
        for (const Grab &grab : m_grabs)
            for (uint16_t lock : lockMasks)
                xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | lock);
        m_grabs.clear();
        xcb_flush(m_connection);
    }

    // Grabs every keycode that makes the combination's key. False when the
    // X server refused one: another client holds that combination, and its
    // presses go there.
    bool grab(UserCommand command, QKeyCombination combination)
    {
        const std::optional<xcb_keysym_t> keysym = keysymOf(combination.key());
        if (!keysym)
            return true;
        const uint16_t modifiers = modifierMask(combination.keyboardModifiers());
        xcb_keycode_t *keycodes = xcb_key_symbols_get_keycode(m_symbols, *keysym);
        if (!keycodes)
            return true;
        std::vector<xcb_void_cookie_t> requests;
        for (xcb_keycode_t *keycode = keycodes; *keycode != XCB_NO_SYMBOL; ++keycode) {
            for (uint16_t lock : lockMasks)
                // Not owner events: a grabbed press always comes on the root
                // window, also when one of our own windows has the focus.
                requests.push_back(xcb_grab_key_checked(m_connection, 0, m_root, modifiers | lock, *keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            m_grabs.push_back({*keycode, modifiers, command});
        }
        std::free(keycodes);
        bool granted = true;
        for (xcb_void_cookie_t request : requests) {
            if (xcb_generic_error_t *error = xcb_request_check(m_connection, request)) {
                granted = false;
                std::free(error);
            }
        }
        return granted;
    }

    // Whether the event says the keyboard's keys make other symbols now: the
    // core notice, or the keyboard extension's new-keyboard and map notices
    // that an XKB client such as Qt gets instead.
    bool remaps(const xcb_generic_event_t &event) const
    {
        const uint8_t type = event.response_type & ~0x80;
        if (type == XCB_MAPPING_NOTIFY)
            return reinterpret_cast<const xcb_mapping_notify_event_t &>(event).request != XCB_MAPPING_POINTER;
        constexpr uint8_t newKeyboardNotify = 0;
        constexpr uint8_t mapNotify = 1;
        // XKB events share one event code and tell their kind in the second byte, which xcb calls
        // pad0.
        const uint8_t xkbType = event.pad0;
        return m_xkbEvent && type == *m_xkbEvent && (xkbType == newKeyboardNotify || xkbType == mapNotify);
    }

    // Forgets the keycodes looked up under the old layout.
    void remap()
    {
        // The symbol table caches the keyboard mapping, so a new one is needed. m_grabs keeps the
        // old keycodes on purpose: regrab() must follow, and releases them first.
        xcb_key_symbols_free(m_symbols);
        m_symbols = xcb_key_symbols_alloc(m_connection);
    }

    // The command whose combination this press is, if any.
    std::optional<UserCommand> pressed(const xcb_key_press_event_t &event) const
    {
        // Presses in our own windows (a recorder taking a combination) are not shortcuts.
        if (event.event != m_root)
            return std::nullopt;
        const uint16_t modifiers = event.state & relevantMask;
        for (const Grab &grab : m_grabs)
            if (grab.keycode == event.detail && grab.modifiers == modifiers)
                return grab.command;
        return std::nullopt;
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    xcb_key_symbols_t *m_symbols;
    std::optional<uint8_t> m_xkbEvent;
    std::vector<Grab> m_grabs;
};

GlobalShortcuts::GlobalShortcuts(ControllerModel &controller, UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_controller(controller), m_defaults(defaults)
{
    // The interface exists on every platform of an X11-capable Qt; only the
    // xcb platform has a connection behind it.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t *connection = x11 ? x11->connection() : nullptr) {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        if (screen) {
            m_grabs = std::make_unique<X11Grabs>(connection, screen->root);
            // Installed only when m_grabs exists, which is why nativeEventFilter() uses it without
            // a check.
            qGuiApp->installNativeEventFilter(this);
            regrab();
        }
    }
}

GlobalShortcuts::~GlobalShortcuts()
{
    // The filter goes before the members are destroyed, so no event can reach a grab table that is
    // gone.
    if (m_grabs)
        qGuiApp->removeNativeEventFilter(this);
}

bool GlobalShortcuts::grabsKeys() const
{
    return m_grabs != nullptr;
}

QKeySequence GlobalShortcuts::combination(UserCommand command) const
{
    const QJsonObject stored = m_defaults.value(combinationsKey).toObject();
    const QJsonValue recorded = stored.value(UserCommands::row(command).name);
    if (!recorded.isString())
        return Hotkeys::defaultCombination(command);
    return QKeySequence::fromString(recorded.toString(), QKeySequence::PortableText);
}

Result<void> GlobalShortcuts::setCombination(UserCommand command, const QKeySequence &combination)
{
    const QKeySequence first = combination.isEmpty() ? QKeySequence() : QKeySequence(combination[0]);
    QJsonObject stored = m_defaults.value(combinationsKey).toObject();
    stored.insert(UserCommands::row(command).name, first.toString(QKeySequence::PortableText));
    const Result<void> written = m_defaults.setValue(combinationsKey, stored);
    if (!written.ok())
        return written;
    regrab();
    emit combinationChanged(command);
    return written;
}

void GlobalShortcuts::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    regrab();
}

void GlobalShortcuts::regrab()
{
    if (!m_grabs)
        return;
    m_grabs->ungrabAll();
    if (m_recording)
        return;
    QList<UserCommand> taken;
    for (UserCommand command : Hotkeys::commands()) {
        const QKeySequence sequence = combination(command);
        if (!sequence.isEmpty() && !m_grabs->grab(command, sequence[0]))
            taken.append(command);
    }
    if (taken != m_taken) {
        m_taken = taken;
        emit takenChanged();
    }
}

bool GlobalShortcuts::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if (m_grabs->remaps(*event)) {
        // Another layout puts the combinations' keys on other keycodes.
        m_grabs->remap();
        regrab();
        return false;
    }
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    const std::optional<UserCommand> command =
        m_grabs->pressed(*reinterpret_cast<const xcb_key_press_event_t *>(event));
    if (!command)
        return false;
    Hotkeys::trigger(*command, m_controller, m_defaults);
    return true;
}

} // namespace quenlark
