#include "Quenlark/ui/LaunchPlatform.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

namespace quenlark {

namespace {

std::optional<QString> variable(const char *name)
{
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
    QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    bool plugin = false;
    for (const QString &folder : folders)
        plugin = plugin
            || !QDir(folder + QStringLiteral("/platforms"))
                    .entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files)
                    .isEmpty();
    return {variable("QT_QPA_PLATFORM"), variable("WAYLAND_DISPLAY"), variable("DISPLAY"), plugin};
}

} // namespace quenlark
