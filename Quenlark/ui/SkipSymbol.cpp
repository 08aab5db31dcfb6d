#include "Quenlark/ui/SkipSymbol.h"

#include "Quenlark/ui/Symbols.h"

#include <QPainter>

namespace quenlark {

namespace {

// The magnitude of the most negative value does not fit a signed integer.
quint64 magnitude(qint64 seconds)
{
    return seconds < 0 ? 0ULL - static_cast<quint64>(seconds) : static_cast<quint64>(seconds);
}

} // namespace

QString SkipSymbol::text(qint64 seconds)
{
    return QString::asprintf("%llu", static_cast<unsigned long long>(magnitude(seconds)));
}

int SkipSymbol::digitPointSize(qint64 seconds) { return magnitude(seconds) < 100 ? 11 : 9; }

QString SkipSymbol::symbolName(qint64 seconds)
{
    return seconds < 1 ? QStringLiteral("gobackward") : QStringLiteral("goforward");
}

QPixmap SkipSymbol::pixmap(qint64 seconds, const QColor &color, qreal devicePixelRatio)
{
    QPixmap drawn = Symbols::pixmap(symbolName(seconds), size, color, devicePixelRatio);
    if (drawn.isNull()) {
        drawn = QPixmap(QSize(size, size) * devicePixelRatio);
        drawn.setDevicePixelRatio(devicePixelRatio);
        drawn.fill(Qt::transparent);
    }
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font;
    font.setBold(true);
    // Point sizes are for a 72 dpi device here: the pixmap has no screen of its own.
    font.setPixelSize(digitPointSize(seconds));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(0, 1, size, size), Qt::AlignCenter, text(seconds));
    painter.end();
    return drawn;
}

} // namespace quenlark
