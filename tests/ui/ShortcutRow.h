#pragma once

#include "Quenlark/UserCommands.h"
#include "Quenlark/ui/ShortcutsTab.h"

#include <QLatin1String>

namespace quenlark::test {

// A part of the Shortcuts tab's row for `command` ("title", "recorder",
// "clear" or "command"), by the object name it carries; null when the row
// has none.
template <typename T>
T *rowPart(const ShortcutsTab &tab, const char *part, UserCommand command)
{
    return tab.findChild<T *>(QLatin1String(part) + QLatin1Char(':') + UserCommands::row(command).name);
}

} // namespace quenlark::test
