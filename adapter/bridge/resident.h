#pragma once

#include <systemd/sd-bus.h>

// The bridge's resident mode: one request per line on standard input (get
// [--allow-missing-title] [--held-artwork TAG], send N, seek MICROSECONDS),
// one answer per line on standard output. A reading is answered as the
// one-shot "get" prints it, plus "artworkTag" naming its cover; when TAG
// names that cover, the asker holds it and "artworkData" is left out. A
// command is answered {"exitStatus":N} with the one-shot command's exit
// status; so is "reread", which reads every player again.
// Between answers, the line "changed" (a JSON string) says that what a
// reading would show may have changed.
//
// It follows the players itself (their PropertiesChanged, Seeked and
// NameOwnerChanged on `bus`), keeps each one's last reading and status and
// the Base64 text of its cover, and answers readings from what it holds; it
// asks the chosen player for its live position only, to tell a steady play
// from a jump. Returns the process's exit status once standard input ends.
int resident_run(sd_bus *bus);
