#pragma once

#include <QColor>
#include <QPixmap>

#include <optional>

namespace quenlark {

// The application's own images from the resources folder, drawn as templates:
// in one colour, so that they suit light and dark panels alike.
class MenuBarIcon {
public:
    MenuBarIcon() = delete;

    // The tray image, "MenuBarIcon", at the given height with its aspect ratio
    // kept; none when the resource is missing.
    static std::optional<QPixmap> image(int height, const QColor &color, qreal devicePixelRatio = 1.0);

    // The About image, "AboutIcon"; none when the resource is missing.
    static std::optional<QPixmap> aboutImage(int height, const QColor &color, qreal devicePixelRatio = 1.0);

    // The mark of the source link, "GitHubMark"; none when the resource is missing.
    static std::optional<QPixmap> gitHubMark(int height, const QColor &color, qreal devicePixelRatio = 1.0);
};

} // namespace quenlark
