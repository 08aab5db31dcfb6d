#pragma once

#include <QColor>
#include <QIcon>
#include <QRect>

#include <optional>

class QScreen;

namespace quenlark {

// What the tray shows. Panels are dark or light whatever the application's
// palette says, so the icon is never drawn in the palette's text colour: a
// StatusNotifierItem host gets the themed symbolic name and tints it to suit
// its panel; the pixmaps behind it (what an XEmbed tray shows) are drawn
// light on a dark panel and dark on a light one.
class TrayIcon {
public:
    TrayIcon() = delete;

    // Installed in the hicolor theme, as symbolic icons are named.
    static inline const QString themeName = QStringLiteral("org.quenlark.Quenlark-symbolic");
    // Most desktops' panels are dark; this is the panel until one was seen.
    static inline const QColor assumedPanel = QColor(0x30, 0x30, 0x30);
    static inline const QColor lightInk = QColor(0xf2, 0xf2, 0xf2);
    static inline const QColor darkInk = QColor(0x1e, 0x1e, 0x1e);

    static bool isDark(const QColor &color);
    // The colour the drawing takes on a panel of this colour.
    static QColor inkFor(const QColor &panel);
    // Our drawing in the ink for the panel behind it, at the sizes trays use.
    static QIcon drawing(const QColor &panel = assumedPanel);
    // The themed icon, with the drawing behind it.
    static QIcon icon(const QColor &panel = assumedPanel);
    // The panel's colour around an icon the tray placed at iconGeometry (in
    // screen coordinates), read from the screen's pixels just outside it and
    // in its corners, which the narrow drawing leaves bare; none when the
    // icon has no place yet or the screen cannot be read.
    static std::optional<QColor> panelAround(const QRect &iconGeometry, QScreen *screen);
};

} // namespace quenlark
