#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

namespace quenlark::test {

// The one window of type T the application has, shown or hidden, named
// `objectName` when one is given, as the desktop finds it among the
// top-level widgets; null when there is none or more than one.
template <typename T>
T *topLevel(const QString &objectName = {})
{
    T *found = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<T *>(widget);
        if (!window || (!objectName.isEmpty() && window->objectName() != objectName))
            continue;
        if (found)
            return nullptr;
        found = window;
    }
    return found;
}

} // namespace quenlark::test
