#include "protocol/Base64.h"

#include <array>
#include <utility>
#include <string_view>

namespace quenlark {

std::optional<QByteArray> Base64::decode(QByteArray text)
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
    auto decoded = QByteArray::fromBase64Encoding(std::move(text), QByteArray::Base64Encoding
                                                                       | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

} // namespace quenlark
