#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quenlark {

// Turns the cover bytes a backend reports into what controllers are sent.
class ArtworkProcessor {
public:
    ArtworkProcessor() = delete;

    static constexpr int jpegQuality = 75;

    // 16 lower-case hexadecimal characters: the first 8 bytes of the SHA-256
    // of `bytes` exactly as received, so the same cover keeps its id across
    // polls and restarts.
    static QString id(const QByteArray &bytes);

    // A JPEG of the first image in `bytes`, its orientation applied and its
    // longer side at most `maxPixel` (never enlarged); none when the bytes
    // cannot be decoded or encoded.
    static std::optional<QByteArray> thumbnail(const QByteArray &bytes, int maxPixel);
};

} // namespace quenlark
