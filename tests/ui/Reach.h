#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace quenlark::test {

// Ways for a test to reach a widget as a user or a screen reader does: by
// what it is called, or by the stable object name of a text that changes.

// What a screen reader calls the widget: its accessible name, else its text,
// else the label it is the buddy of.
QString spokenName(QWidget *widget);

// The one widget of type T under `root`, shown or hidden, that a screen
// reader calls `name`, or that has it as its accessible name (which a combo
// box here speaks as a relation, its current text being its name); null when
// there is none or more than one.
template <typename T>
T *spoken(const QWidget *root, const QString &name)
{
    T *found = nullptr;
    for (T *widget : root->findChildren<T *>()) {
        if (widget->accessibleName() != name && spokenName(widget) != name)
            continue;
        if (found)
            return nullptr;
        found = widget;
    }
    return found;
}

// The widget of type T under `root`, named `objectName` when one is given,
// while it shows there; null while it is hidden.
template <typename T>
T *shown(const QWidget *root, const QString &objectName = {})
{
    T *widget = objectName.isEmpty() ? root->findChild<T *>() : root->findChild<T *>(objectName);
    return widget && widget->isVisibleTo(root) ? widget : nullptr;
}

// The text of the label named `objectName` under `root`, or its tooltip,
// which holds the whole of an elided text; empty while it is hidden.
QString shownText(const QWidget *root, const QString &objectName);
QString shownToolTip(const QWidget *root, const QString &objectName);

// Whether `drawn` is the symbol `name` as the widgets draw it, `size` wide in `color`.
bool isSymbol(const QPixmap &drawn, const QString &name, int size, const QColor &color);

} // namespace quenlark::test
