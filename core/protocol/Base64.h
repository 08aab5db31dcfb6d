#pragma once

#include <QByteArray>

#include <optional>

namespace quenlark {

// Reads the Base64 of images that arrive as text: from a controller's line
// and from the media adapter.
class Base64 {
public:
    Base64() = delete;

    // The bytes of padded standard Base64; none for any other text. Qt's
    // strict mode lets missing padding through, so the text is checked here
    // and then decoded by Qt. Set bits of the last symbol beyond the last
    // byte are dropped, not refused. Taken by value, as Qt decodes a text it
    // holds alone in place: a cover is up to a megabyte.
    static std::optional<QByteArray> decode(QByteArray text);
};

} // namespace quenlark
