/*
 * Splits the decision into a reading step, current(), and a rule, choose(), that looks only at the
 * Session it is given. Nothing is set or printed here: the caller acts on the Choice, and has to
 * do so before Qt starts.
 */
#include "Quenlark/ui/LaunchPlatform.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

#include <algorithm>

namespace quenlark {

namespace {

std::optional<QString> variable(const char *name)
{
    // Set but empty counts as unset, so DISPLAY= reads as no display.
    if (qEnvironmentVariableIsEmpty(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}

} // namespace

LaunchPlatform::Choice LaunchPlatform::choose(const Session &session)
{
    // Whoever names a platform (a test's offscreen, a user's choice) gets it.
    if (session.platform)
        return {};
    if (session.waylandDisplay) {
        if (session.waylandPlugin)
            return {};
        // With both displays and no plugin the answer is xcb and startable; with Wayland alone it
        // is not startable.
        if (session.x11Display)
            return {QByteArrayLiteral("xcb"), xwaylandFallbackText, true};
        return {std::nullopt, noWaylandPluginText, false};
    }
    if (session.x11Display)
        return {};
    return {std::nullopt, noSessionText, false};
}

LaunchPlatform::Session LaunchPlatform::current()
{
    Session session{variable("QT_QPA_PLATFORM"), variable("WAYLAND_DISPLAY"), variable("DISPLAY"), false};
    // Only a Wayland session that names no platform asks for the plugin.
    if (session.platform || !session.waylandDisplay)
        return session;
    // Empty entries are dropped, since one would turn into "/platforms" at the root of the file
    // system.
    QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    session.waylandPlugin = std::any_of(folders.cbegin(), folders.cend(), [](const QString &folder) {
        return !QDir(folder + QStringLiteral("/platforms"))
                    .entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files)
                    .isEmpty();
    });
    return session;
}

} // namespace quenlark
