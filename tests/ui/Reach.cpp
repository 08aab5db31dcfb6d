/*
 * Finds out what a widget is called and what a label shows, giving an empty string when there is
 * nothing to report, and compares drawn symbols.
 */
#include "ui/Reach.h"

#include "Quenlark/ui/Symbols.h"

#include <QAccessible>
#include <QLabel>

namespace quenlark::test {

QString spokenName(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
}

QString shownText(const QWidget *root, const QString &objectName)
{
    const QLabel *label = shown<QLabel>(root, objectName);
    return label ? label->text() : QString();
}

QString shownToolTip(const QWidget *root, const QString &objectName)
{
    const QLabel *label = shown<QLabel>(root, objectName);
    return label ? label->toolTip() : QString();
}

bool isSymbol(const QPixmap &drawn, const QString &name, int size, const QColor &color)
{
    // Redrawn at the pixmap's own pixel ratio, since otherwise the two images would differ in size
    // on a scaled screen.
    return !drawn.isNull() && drawn.toImage() == Symbols::pixmap(name, size, color, drawn.devicePixelRatio()).toImage();
}

} // namespace quenlark::test
