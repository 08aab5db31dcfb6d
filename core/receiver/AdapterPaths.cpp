#include "receiver/AdapterPaths.h"

#include "receiver/ProcessRunner.h"

#include <QFileInfo>

namespace quenlark {

AdapterPaths::AdapterPaths(const QString &folder)
    : script(folder + QStringLiteral("/mediaremote-adapter.pl"))
    , framework(folder + QStringLiteral("/MediaRemoteAdapter.framework"))
    , testClient(folder + QStringLiteral("/MediaRemoteAdapterTestClient"))
{
}

std::optional<AdapterPaths> AdapterPaths::located(const std::optional<QString> &resourcesFolder)
{
    if (!resourcesFolder)
        return std::nullopt;
    AdapterPaths paths(*resourcesFolder + QStringLiteral("/adapter"));
    if (!paths.allExist())
        return std::nullopt;
    return paths;
}

bool AdapterPaths::allExist() const
{
    return QFileInfo::exists(script) && QFileInfo::exists(framework) && QFileInfo::exists(testClient);
}

void AdapterPaths::selfTest(QObject *context, Completion<bool> done) const
{
    ProcessRunner::run(interpreter, {script, framework, testClient, QStringLiteral("test")},
                       context, [done = std::move(done)](Result<QString> result) { done(result.ok()); });
}

} // namespace quenlark
