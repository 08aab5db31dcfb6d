#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace quenlark {

// The label of a skip button: a circular arrow, back for negative amounts,
// with the number of seconds written inside it.
class SkipSymbol {
public:
    static constexpr int size = 26;

    SkipSymbol() = delete;

    // The magnitude as a plain integer; every 64-bit value has one.
    static QString text(qint64 seconds);
    // 11 points below 100, 9 from 100 on.
    static int digitPointSize(qint64 seconds);
    static QString symbolName(qint64 seconds);
    static QPixmap pixmap(qint64 seconds, const QColor &color, qreal devicePixelRatio = 1.0);
};

} // namespace quenlark
