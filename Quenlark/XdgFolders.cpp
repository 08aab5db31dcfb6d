/*
 * Works out the user's base folders from the environment on each call; nothing is cached.
 */
#include "Quenlark/XdgFolders.h"

#include <QDir>

namespace quenlark::XdgFolders {

namespace {

QString folder(const char *variable, const QString &underHome)
{
    const QString set = qEnvironmentVariable(variable);
    // A relative value counts as unset: XDG_CONFIG_HOME=conf still gives ~/.config.
    return !set.isEmpty() && QDir::isAbsolutePath(set) ? set : QDir::homePath() + underHome;
}

} // namespace

QString configHome()
{
    return folder("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

QString stateHome()
{
    return folder("XDG_STATE_HOME", QStringLiteral("/.local/state"));
}

} // namespace quenlark::XdgFolders
