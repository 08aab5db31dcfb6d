#pragma once

#include <QString>

#include <optional>

namespace quenlark {

// What the build recorded about itself, as the About area shows it.
namespace BuildInfo {

// "1.4 (27)"; "?" for a part that is missing.
QString versionText(const std::optional<QString> &version, const std::optional<QString> &build);
// The first 7 characters of the revision, all of a shorter one; "unknown" when missing.
QString adapterCommitText(const std::optional<QString> &commit);

// The values this program was built with.
QString versionText();
QString adapterCommitText();

} // namespace BuildInfo

} // namespace quenlark
