#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenlark {

// What a freedesktop desktop entry says about an application.
struct DesktopEntry {
    QString fileName; // "<id>.desktop"
    QString name;     // the unlocalised Name, empty when missing
    QString icon;     // an icon theme name or an absolute path, empty when missing

    // The directories searched, most important first: $XDG_DATA_HOME and
    // $XDG_DATA_DIRS, then the flatpak exports not already among them.
    static QStringList dataDirectories();

    // The entry `<id>.desktop` in the first applications folder that has it.
    // Ids come from the network, so one that could leave the applications
    // folders (a '/', "..", a NUL) finds nothing.
    static std::optional<DesktopEntry> find(const QString &id);

    // The keys of the [Desktop Entry] group; none when there is no such group.
    static std::optional<DesktopEntry> parse(const QByteArray &text, const QString &fileName);

    friend bool operator==(const DesktopEntry &, const DesktopEntry &) = default;
};

} // namespace quenlark
