#include "receiver/AppIconProvider.h"

#include "desktop/DesktopEntry.h"
#include "desktop/IconTheme.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace quenlark {

namespace {

std::optional<QString> iconFile(const DesktopEntry &entry, const QStringList &dataDirectories, int pixels)
{
    // An absolute path is used as it stands, with no fallback to the theme when it is not a file;
    // other values are looked up as theme icon names.
    if (QDir::isAbsolutePath(entry.icon))
        return QFileInfo(entry.icon).isFile() ? std::optional(entry.icon) : std::nullopt;
    return IconTheme(dataDirectories).find(entry.icon, pixels);
}

QImage readIcon(const QString &path, int pixels)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Vector icons are rendered at the size wanted rather than scaled afterwards.
    if (reader.format() == "svg" || reader.format() == "svgz")
        reader.setScaledSize(QSize(pixels, pixels));
    // A failed read gives a null image, which png() turns into an absent result.
    return reader.read();
}

} // namespace

std::optional<AppIcon> AppIconProvider::load(const QString &bundleIdentifier, int pixels)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::find(bundleIdentifier);
    if (!entry)
        return std::nullopt;
    const std::optional<QString> file = iconFile(*entry, DesktopEntry::dataDirectories(), pixels);
    if (!file)
        return std::nullopt;
    const std::optional<QByteArray> bytes = png(readIcon(*file, pixels), pixels);
    if (!bytes)
        return std::nullopt;
    const QString name = entry->name.isEmpty() ? bundleIdentifier : entry->name;
    return AppIcon{bundleIdentifier, name, *bytes};
}

std::optional<QByteArray> AppIconProvider::png(const QImage &image, int pixels)
{
    if (image.isNull() || pixels < 1)
        return std::nullopt;
    QImage square(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    if (square.isNull())
        return std::nullopt;
    // A new QImage has uninitialised pixels.
    square.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the writer reads `square`.
        QPainter painter(&square);
        // Source mode copies the image's alpha instead of blending it with the square.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, pixels, pixels), image);
    }
    QByteArray bytes;
    QBuffer target(&bytes);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, "png");
    if (!writer.write(square))
        return std::nullopt;
    return bytes;
}

} // namespace quenlark
