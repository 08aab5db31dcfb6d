#include "desktop/IconTheme.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <climits>
#include <cstdlib>

namespace quenlark {

namespace {

const QString themeName = QStringLiteral("hicolor");
const QStringList extensions = {QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("xpm")};

} // namespace

bool IconTheme::Directory::matches(int pixels) const
{
    if (scale != 1)
        return false;
    switch (type) {
    case Type::fixed: return size == pixels;
    case Type::scalable: return minSize <= pixels && pixels <= maxSize;
    case Type::threshold: return size - threshold <= pixels && pixels <= size + threshold;
    }
    return false;
}

int IconTheme::Directory::distance(int pixels) const
{
    switch (type) {
    case Type::fixed: return std::abs(size * scale - pixels);
    case Type::scalable:
        if (pixels < minSize * scale)
            return minSize * scale - pixels;
        if (pixels > maxSize * scale)
            return pixels - maxSize * scale;
        return 0;
    case Type::threshold:
        if (pixels < (size - threshold) * scale)
            return (size - threshold) * scale - pixels;
        if (pixels > (size + threshold) * scale)
            return pixels - (size + threshold) * scale;
        return 0;
    }
    return INT_MAX;
}

IconTheme::IconTheme(const QStringList &dataDirectories)
{
    m_baseDirectories.append(QDir::homePath() + QStringLiteral("/.icons"));
    for (const QString &directory : dataDirectories) {
        m_baseDirectories.append(directory + QStringLiteral("/icons"));
        m_pixmapDirectories.append(directory + QStringLiteral("/pixmaps"));
    }
    // The theme's folder list comes from the first index.theme found.
    for (const QString &base : std::as_const(m_baseDirectories)) {
        const QString index = base + u'/' + themeName + QStringLiteral("/index.theme");
        if (QFileInfo::exists(index)) {
            m_directories = readIndex(index);
            break;
        }
    }
}

QList<IconTheme::Directory> IconTheme::readIndex(const QString &indexFile)
{
    // Index files hold only lists of names and numbers, which QSettings reads as given.
    QSettings index(indexFile, QSettings::IniFormat);
    const QStringList names = index.value(QStringLiteral("Icon Theme/Directories")).toStringList();
    QList<Directory> directories;
    for (const QString &name : names) {
        if (name.isEmpty() || name.contains(QStringLiteral("..")))
            continue;
        index.beginGroup(name);
        Directory d;
        d.path = name;
        d.size = index.value(QStringLiteral("Size")).toInt();
        d.scale = index.value(QStringLiteral("Scale"), 1).toInt();
        const QString type = index.value(QStringLiteral("Type"), QStringLiteral("Threshold")).toString();
        d.type = type == QStringLiteral("Fixed")      ? Directory::Type::fixed
                 : type == QStringLiteral("Scalable") ? Directory::Type::scalable
                                                      : Directory::Type::threshold;
        d.minSize = index.value(QStringLiteral("MinSize"), d.size).toInt();
        d.maxSize = index.value(QStringLiteral("MaxSize"), d.size).toInt();
        d.threshold = index.value(QStringLiteral("Threshold"), 2).toInt();
        index.endGroup();
        if (d.size > 0 && d.scale > 0)
            directories.append(d);
    }
    return directories;
}

std::optional<QString> IconTheme::existing(const QString &stem) const
{
    for (const QString &extension : extensions) {
        const QString path = stem + u'.' + extension;
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

std::optional<QString> IconTheme::find(const QString &name, int pixels) const
{
    if (name.isEmpty() || name.contains(u'/') || name.contains(QStringLiteral("..")))
        return std::nullopt;

    std::optional<QString> closest;
    int closestDistance = INT_MAX;
    for (const Directory &directory : m_directories) {
        for (const QString &base : m_baseDirectories) {
            const auto file = existing(base + u'/' + themeName + u'/' + directory.path + u'/' + name);
            if (!file)
                continue;
            if (directory.matches(pixels))
                return file;
            if (const int distance = directory.distance(pixels); distance < closestDistance) {
                closest = file;
                closestDistance = distance;
            }
        }
    }
    if (closest)
        return closest;

    for (const QString &pixmaps : m_pixmapDirectories) {
        if (auto file = existing(pixmaps + u'/' + name))
            return file;
    }
    return std::nullopt;
}

} // namespace quenlark
