#pragma once

#include <QList>

#include <cstdint>
#include <memory>

struct xcb_connection_t;

namespace quenlark {

// One connection to the X display named by $DISPLAY, for finding an
// application's windows and sending a key to one of them. XCB reports errors
// per request, so a window that vanishes half-way is just a failed request.
class X11Display {
public:
    struct TopLevelWindow {
        std::uint32_t id = 0;
        std::int64_t pid = 0; // from _NET_WM_PID; 0 when the window does not say
        bool viewable = false;
        friend bool operator==(const TopLevelWindow &, const TopLevelWindow &) = default;
    };

    // Absent when no display can be reached.
    static std::unique_ptr<X11Display> open();
    ~X11Display();
    X11Display(const X11Display &) = delete;
    X11Display &operator=(const X11Display &) = delete;

    bool hasXTest() const;

    // The managed clients (_NET_CLIENT_LIST) where a window manager runs,
    // otherwise the children of each root window.
    QList<TopLevelWindow> topLevelWindows() const;

    // One space press and one release, sent to `window` alone: the input focus
    // does not move. False when the display refused either.
    bool pressSpace(std::uint32_t window) const;

private:
    explicit X11Display(xcb_connection_t *connection);

    std::uint8_t spaceKeycode() const;

    xcb_connection_t *m_connection;
};

} // namespace quenlark
