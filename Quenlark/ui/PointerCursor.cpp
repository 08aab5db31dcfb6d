/*
 * Puts the pointing hand on a widget, and takes back only one set on the widget itself, as
 * cursor() also reports an inherited one.
 */
#include "Quenlark/ui/PointerCursor.h"

#include <QWidget>

namespace quenlark {

void PointerCursor::apply(QWidget *control, bool enabled)
{
    if (enabled)
        control->setCursor(Qt::PointingHandCursor);
    else if (control->testAttribute(Qt::WA_SetCursor) && control->cursor().shape() == Qt::PointingHandCursor)
        control->unsetCursor();
}

} // namespace quenlark
