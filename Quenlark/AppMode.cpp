/*
 * Maps each mode to the text it is stored under and to its translated title and description, and
 * maps a stored text back to a mode. Reading back tries the modes in turn against the writing
 * function, so the two directions cannot drift apart.
 */
#include "Quenlark/AppMode.h"

#include <QCoreApplication>

namespace quenlark::AppModes {

// These texts are what lies on disk: after changing one, a mode stored earlier no longer reads
// back.
QString rawValue(AppMode mode)
{
    switch (mode) {
    case AppMode::controller:
        return QStringLiteral("controller");
    case AppMode::receiver:
        return QStringLiteral("receiver");
    case AppMode::both:
        return QStringLiteral("both");
    }
    // Every enumerator returns above, so a value outside the enum is undefined behaviour here.
    Q_UNREACHABLE();
}

std::optional<AppMode> fromRaw(const QString &raw)
{
    for (AppMode mode : all) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

QString title(AppMode mode)
{
    switch (mode) {
    case AppMode::controller:
        return QCoreApplication::translate("quenlark::AppModes", "Controller");
    case AppMode::receiver:
        return QCoreApplication::translate("quenlark::AppModes", "Receiver");
    case AppMode::both:
        return QCoreApplication::translate("quenlark::AppModes", "Both");
    }
    Q_UNREACHABLE();
}

QString description(AppMode mode)
{
    switch (mode) {
    case AppMode::controller:
        return QCoreApplication::translate("quenlark::AppModes", "Control media on another computer from this one.");
    case AppMode::receiver:
        return QCoreApplication::translate("quenlark::AppModes", "Let other computers control media on this one.");
    case AppMode::both:
        return QCoreApplication::translate("quenlark::AppModes", "Do both: control other computers and be controlled.");
    }
    Q_UNREACHABLE();
}

} // namespace quenlark::AppModes
