#pragma once

#include <QString>

#include <optional>

namespace quenlark {

// Where the application's resources (images, the media adapter) lie.
class ResourcePaths {
public:
    ResourcePaths() = delete;

    // $QUENLARK_RESOURCES_DIR when set, else ../share/quenlark next to the
    // executable; absent when that folder does not exist.
    static std::optional<QString> resourcesFolder();
};

} // namespace quenlark
