#pragma once

#include "protocol/AppIcon.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace quenlark {

// The icon and name of an installed application, found through its desktop
// entry (the bundle identifier is the desktop entry id). Reads files and
// decodes images: safe on any thread, meant for a pool thread.
class AppIconProvider {
public:
    AppIconProvider() = delete;

    static constexpr int defaultPixels = 64;

    // None when no desktop entry has this id or its icon cannot be rendered.
    // The name is the entry's Name, else its file name without ".desktop".
    static std::optional<AppIcon> load(const QString &bundleIdentifier, int pixels = defaultPixels);

    // `image` drawn scaled onto a transparent `pixels` × `pixels` square, as PNG.
    static std::optional<QByteArray> png(const QImage &image, int pixels);
};

} // namespace quenlark
