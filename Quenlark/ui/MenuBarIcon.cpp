/*
 * Turns an SVG from the resources folder into a one-colour pixmap. Each public method loads its
 * icon on the first call, keeps it in a static and passes it to drawn(), which renders and tints
 * it anew every time. A failed load is kept too, so a file added later is not seen until the next
 * start.
 */
#include "Quenlark/ui/MenuBarIcon.h"

#include "desktop/ResourcePaths.h"

#include <QFileInfo>
#include <QIcon>
#include <QPainter>

namespace quenlark {

namespace {

std::optional<QIcon> load(const QString &name)
{
    const std::optional<QString> folder = ResourcePaths::resourcesFolder();
    if (!folder)
        return std::nullopt;
    const QString path = *folder + QStringLiteral("/images/") + name + QStringLiteral(".svg");
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return QIcon(path);
}

std::optional<QPixmap> drawn(const std::optional<QIcon> &icon, int height, const QColor &color, qreal ratio)
{
    if (!icon || height <= 0)
        return std::nullopt;
    // The large box serves only to learn the aspect ratio; an empty size must stop here, before
    // the division by its height.
    const QSize natural = icon->actualSize(QSize(1024, 1024));
    if (natural.isEmpty())
        return std::nullopt;
    const int pixelHeight = qRound(height * ratio);
    // A 2:1 icon at height 22 and ratio 1.5 becomes 66 by 33 pixels; qMax keeps a very narrow one
    // at least one pixel wide.
    const int pixelWidth = qMax(1, qRound(double(pixelHeight) * natural.width() / natural.height()));
    QPixmap tinted(pixelWidth, pixelHeight);
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    icon->paint(&painter, tinted.rect());
    // SourceIn takes the new colour but keeps the alpha already painted, so the shape and its soft
    // edges survive.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    painter.end();
    tinted.setDevicePixelRatio(ratio);
    return tinted;
}

} // namespace

std::optional<QPixmap> MenuBarIcon::image(int height, const QColor &color, qreal devicePixelRatio)
{
    static const std::optional<QIcon> icon = load(QStringLiteral("MenuBarIcon"));
    return drawn(icon, height, color, devicePixelRatio);
}

std::optional<QPixmap> MenuBarIcon::aboutImage(int height, const QColor &color, qreal devicePixelRatio)
{
    static const std::optional<QIcon> icon = load(QStringLiteral("AboutIcon"));
    return drawn(icon, height, color, devicePixelRatio);
}

std::optional<QPixmap> MenuBarIcon::gitHubMark(int height, const QColor &color, qreal devicePixelRatio)
{
    static const std::optional<QIcon> icon = load(QStringLiteral("GitHubMark"));
    return drawn(icon, height, color, devicePixelRatio);
}

} // namespace quenlark
