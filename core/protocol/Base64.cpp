#include "protocol/Base64.h"

#include <nettle/base64.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace quenlark {

std::optional<QByteArray> Base64::decode(QByteArrayView text)
{
    static constexpr auto alphabet = [] {
        std::array<bool, 256> in{};
        for (const char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"))
            in[static_cast<unsigned char>(c)] = true;
        return in;
    }();
    const qsizetype size = text.size();
    if (size == 0)
        return QByteArray();
    if (size % 4 != 0)
        return std::nullopt;
    const qsizetype padding = text.endsWith("==") ? 2 : text.endsWith('=') ? 1 : 0;
    for (qsizetype i = 0; i < size - padding; ++i) {
        if (!alphabet[static_cast<unsigned char>(text[i])])
            return std::nullopt;
    }
    QByteArray bytes(BASE64_DECODE_LENGTH(size), Qt::Uninitialized);
    base64_decode_ctx context;
    base64_decode_init(&context);
    std::size_t written = std::size_t(bytes.size());
    if (!base64_decode_update(&context, &written, reinterpret_cast<std::uint8_t *>(bytes.data()), std::size_t(size),
                              text.data())
        || !base64_decode_final(&context))
        return std::nullopt;
    bytes.truncate(qsizetype(written));
    return bytes;
}

} // namespace quenlark
