#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace quenlark {

// The running processes of an application named by its desktop entry id, the
// stand-in here for a bundle identifier ("mpv", "org.videolan.VLC").
//
// The program names of an id are the id itself and, when a desktop entry
// `<id>.desktop` lies in the XDG applications folders, the base name of the
// program it starts (TryExec, else the first word of Exec, past an `env` with
// its assignments). A process belongs to the application when the base name
// of its argv[0] or of its executable is one of them. For an interpreted
// program (Exec=python3 app.py) that name is the interpreter's.
class ApplicationProcesses {
public:
    ApplicationProcesses() = delete;

    // Process ids, lowest first.
    static QList<std::int64_t> of(const QString &bundleIdentifier);

    static QStringList programNames(const QString &bundleIdentifier);
};

} // namespace quenlark
