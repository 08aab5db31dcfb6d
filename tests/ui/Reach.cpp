#include "ui/Reach.h"

#include <QAccessible>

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

} // namespace quenlark::test
