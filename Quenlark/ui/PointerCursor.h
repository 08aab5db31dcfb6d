#pragma once

class QWidget;

namespace quenlark {

// The pointing hand over a control that acts when clicked. Qt keeps one cursor
// per widget and shows it only while the pointer is over that widget, so the
// change stays with the control and is undone on leave and when it goes away.
class PointerCursor {
public:
    PointerCursor() = delete;

    // Enabled: the control shows the pointing hand. Disabled: a pointing hand
    // set here earlier is taken back; any other cursor is left alone.
    static void apply(QWidget *control, bool enabled);
};

} // namespace quenlark
