#include "desktop/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace quenlark {

namespace {

bool isSafeId(const QString &id)
{
    return !id.isEmpty() && !id.contains(u'/') && !id.contains(QStringLiteral("..")) && !id.contains(QChar(0));
}

// The escapes a desktop entry string may hold: \s \n \t \r \\.
QString unescaped(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        switch (value[++i].unicode()) {
        case 's': out.append(u' '); break;
        case 'n': out.append(u'\n'); break;
        case 't': out.append(u'\t'); break;
        case 'r': out.append(u'\r'); break;
        default: out.append(value[i]); break;
        }
    }
    return out;
}

} // namespace

QStringList DesktopEntry::dataDirectories()
{
    QStringList directories = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    const QString flatpakUser = QDir::homePath() + QStringLiteral("/.local/share/flatpak/exports/share");
    for (const QString &flatpak : {flatpakUser, QStringLiteral("/var/lib/flatpak/exports/share")}) {
        if (!directories.contains(flatpak))
            directories.append(flatpak);
    }
    return directories;
}

std::optional<DesktopEntry> DesktopEntry::find(const QString &id)
{
    if (!isSafeId(id))
        return std::nullopt;
    const QString fileName = id + QStringLiteral(".desktop");
    for (const QString &directory : dataDirectories()) {
        QFile file(directory + QStringLiteral("/applications/") + fileName);
        if (file.open(QIODevice::ReadOnly))
            return parse(file.readAll(), fileName);
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray &text, const QString &fileName)
{
    std::optional<DesktopEntry> entry;
    bool inMainGroup = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Only the first [Desktop Entry] group counts; actions follow it.
            if (entry && inMainGroup)
                break;
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            if (inMainGroup)
                entry = DesktopEntry{fileName, {}, {}};
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inMainGroup || equals < 0)
            continue;
        const QString key = line.first(equals).trimmed();
        const QString value = unescaped(QStringView(line).sliced(equals + 1).trimmed());
        if (key == QStringLiteral("Name"))
            entry->name = value;
        else if (key == QStringLiteral("Icon"))
            entry->icon = value;
    }
    return entry;
}

} // namespace quenlark
