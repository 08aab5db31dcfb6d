/*
 * Turns the version, build number and commit compiled in as macros into display text, with the
 * parameterless overloads feeding those macros through defined() into the ones that format.
 */
#include "Quenlark/ui/BuildInfo.h"

#include <QCoreApplication>

namespace quenlark::BuildInfo {

namespace {

// An empty definition means the build did not know the value.
std::optional<QString> defined(const char *value)
{
    const QString text = QString::fromUtf8(value);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

QString versionText(const std::optional<QString> &version, const std::optional<QString> &build)
{
    const QString unknown = QStringLiteral("?");
    // A version "1.4" without a build number gives "1.4 (?)". Both parts are filled in one call,
    // so a "%2" inside the version stays literal.
    return QStringLiteral("%1 (%2)").arg(version.value_or(unknown), build.value_or(unknown));
}

QString adapterCommitText(const std::optional<QString> &commit)
{
    if (!commit)
        return QCoreApplication::translate("BuildInfo", "unknown");
    return commit->left(7);
}

QString versionText()
{
    return versionText(defined(QUENLARK_VERSION), defined(QUENLARK_BUILD_NUMBER));
}

QString adapterCommitText()
{
    return adapterCommitText(defined(QUENLARK_ADAPTER_COMMIT));
}

} // namespace quenlark::BuildInfo
