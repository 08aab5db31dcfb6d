#pragma once

#include <QPalette>

namespace quenlark::test {

// A dark desktop theme, for the screenshots that show how the widgets read
// on one.
QPalette darkPalette();

} // namespace quenlark::test
