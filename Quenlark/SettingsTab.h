#pragma once

namespace quenlark {

// The tabs of the settings window, in the order it shows them.
enum class SettingsTab { general, shortcuts, modes };

} // namespace quenlark
