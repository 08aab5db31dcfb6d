#pragma once

#include <QString>

namespace quenlark {

// Opens a page of the desktop's settings, or any other address, given as text.
class PrivacyLinks {
public:
    PrivacyLinks() = delete;

    // Asks the desktop to open the address; text that is not a valid absolute
    // URL does nothing. True when the desktop was asked.
    static bool open(const QString &text);
};

} // namespace quenlark
