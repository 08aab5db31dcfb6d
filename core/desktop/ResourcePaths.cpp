#include "desktop/ResourcePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quenlark {

std::optional<QString> ResourcePaths::resourcesFolder()
{
    QString folder = qEnvironmentVariable("QUENLARK_RESOURCES_DIR");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quenlark");
    const QFileInfo info(folder);
    if (!info.isDir())
        return std::nullopt;
    return QDir::cleanPath(info.absoluteFilePath());
}

} // namespace quenlark
