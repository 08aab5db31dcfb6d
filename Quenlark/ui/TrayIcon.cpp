/*
 * Picks the tray icon's colours to suit the panel behind it. panelAround() samples the screen near
 * the icon for a panel colour, isDark() and inkFor() turn such a colour into a light or dark ink,
 * and drawing() renders the pixmaps that icon() places behind the themed name. The functions keep
 * no state, so the caller passes the sampled colour on.
 */
#include "Quenlark/ui/TrayIcon.h"

#include "Quenlark/ui/MenuBarIcon.h"
#include "Quenlark/ui/Symbols.h"

#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace quenlark {

// The weights add up to 1, so a grey gives its own level: 0x30 is about 0.19 and dark, 0x80 about
// 0.502 and light.
bool TrayIcon::isDark(const QColor &color)
{
    // Relative luminance after sRGB's weights; mid-grey counts as light.
    return 0.2126 * color.redF() + 0.7152 * color.greenF() + 0.0722 * color.blueF() < 0.5;
}

QColor TrayIcon::inkFor(const QColor &panel)
{
    return isDark(panel) ? lightInk : darkInk;
}

QIcon TrayIcon::drawing(const QColor &panel)
{
    const QColor ink = inkFor(panel);
    QIcon drawn;
    for (int height : {16, 22, 24, 32, 48, 64}) {
        if (const std::optional<QPixmap> image = MenuBarIcon::image(height, ink))
            drawn.addPixmap(*image);
    }
    // Reached only when no height gave an image. This icon has no theme names in Symbols, so it is
    // the bundled file in its own colours, without the ink.
    if (drawn.isNull())
        drawn = Symbols::icon(QStringLiteral("appletvremote.gen4.fill"));
    return drawn;
}

QIcon TrayIcon::icon(const QColor &panel)
{
    // The drawing is only the fallback: where the theme has the icon, `panel` makes no difference
    // to the result.
    return QIcon::fromTheme(themeName, drawing(panel));
}

std::optional<QColor> TrayIcon::panelAround(const QRect &iconGeometry, QScreen *screen)
{
    // A position of exactly (0, 0) is taken to mean that the tray has not placed the icon yet.
    if (screen == nullptr || !iconGeometry.isValid() || iconGeometry.topLeft() == QPoint(0, 0))
        return std::nullopt;
    // One pixel more on each side takes in the panel around the icon: 22 × 22 at (100, 5) becomes
    // 24 × 24 at (99, 4), cut off at the screen's edge.
    const QRect area = iconGeometry.adjusted(-1, -1, 1, 1).intersected(screen->geometry());
    // grabWindow() counts from the screen's own corner, so its origin is subtracted: x 3000 on a
    // screen starting at 1920 becomes 1080.
    const QImage pixels = screen->grabWindow(0, area.x() - screen->geometry().x(), area.y() - screen->geometry().y(),
                                             area.width(), area.height())
                              .toImage();
    if (pixels.isNull())
        return std::nullopt;
    // Measured on the image, not on `area`, because a scaled screen can return more pixels than
    // were asked for.
    const int right = pixels.width() - 1;
    const int bottom = pixels.height() - 1;
    const std::vector<QPoint> samples{{0, 0},          {right, 0},          {0, bottom},     {right, bottom},
                                      {1, 1},          {right - 1, 1},      {1, bottom - 1}, {right - 1, bottom - 1},
                                      {0, bottom / 2}, {right, bottom / 2}, {right / 2, 0},  {right / 2, bottom}};
    // The colour most samples agree on is the panel's: a neighbour's icon or
    // the panel's edge may cover a few of them.
    int dark = 0;
    int light = 0;
    QColor darkSeen;
    QColor lightSeen;
    for (const QPoint &point : samples) {
        // In a very small image some points fall outside; at a width of 1, right - 1 is −1.
        if (!pixels.rect().contains(point))
            continue;
        const QColor color = pixels.pixelColor(point);
        if (isDark(color)) {
            ++dark;
            darkSeen = color;
        } else {
            ++light;
            lightSeen = color;
        }
    }
    if (dark + light == 0)
        return std::nullopt;
    // A tie counts as dark. The result is the last sample seen on the winning side, not an
    // average.
    return dark >= light ? darkSeen : lightSeen;
}

} // namespace quenlark
