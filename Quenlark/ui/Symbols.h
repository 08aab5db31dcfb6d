#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace quenlark {

// The symbols the interface names ("play.fill", "gearshape", …) as icons: the
// current icon theme's symbolic icon when it has one, else our own drawing
// from the resources folder, so that each shows on a bare desktop too.
class Symbols {
public:
    Symbols() = delete;

    // Null when neither the theme nor the resources have the symbol.
    static QIcon icon(const QString &name);

    // The symbol drawn in one colour at size × size logical pixels, as the
    // symbols are meant to be: readable on light and dark palettes alike.
    static QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);

    // Every name the interface uses.
    static QStringList names();
};

} // namespace quenlark
