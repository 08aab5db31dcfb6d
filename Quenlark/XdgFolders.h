#pragma once

#include <QString>

namespace quenlark::XdgFolders {

// The user's base folders as the XDG rules give them: the variable when it
// holds an absolute path, else the default under the home folder.
QString configHome(); // $XDG_CONFIG_HOME, else ~/.config
QString stateHome();  // $XDG_STATE_HOME, else ~/.local/state

} // namespace quenlark::XdgFolders
