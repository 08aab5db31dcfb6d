#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quenlark {

// Finds icon files by the freedesktop icon theme rules, in the hicolor theme
// and then the pixmaps folders. Reads the file system on every call; fine on
// a pool thread, too slow for a poll path.
class IconTheme {
public:
    // One folder of a theme as its index.theme describes it.
    struct Directory {
        enum class Type { fixed, scalable, threshold };
        QString path;
        int size = 0;
        int scale = 1;
        Type type = Type::threshold;
        int minSize = 0;
        int maxSize = 0;
        int threshold = 2;

        bool matches(int pixels) const;
        int distance(int pixels) const;

        friend bool operator==(const Directory &, const Directory &) = default;
    };

    // `dataDirectories` as DesktopEntry::dataDirectories() gives them.
    explicit IconTheme(const QStringList &dataDirectories);

    // The file of icon `name` best fitting `pixels`: an exact size match in
    // the theme, else the closest size, else a pixmap.
    std::optional<QString> find(const QString &name, int pixels) const;

private:
    static QList<Directory> readIndex(const QString &indexFile);
    std::optional<QString> existing(const QString &stem) const;

    QStringList m_baseDirectories;
    QStringList m_pixmapDirectories;
    QList<Directory> m_directories;
};

} // namespace quenlark
