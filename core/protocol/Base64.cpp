/*
 * Checks length, alphabet and padding of a Base64 text itself, then has OpenSSL decode it and cuts
 * off the bytes that stand for padding.
 */
#include "protocol/Base64.h"

#include <openssl/evp.h>

#include <array>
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
    // Only the last one or two characters may be '=': "Q===" counts as padding 2 and fails on the
    // '=' at index 1.
    for (qsizetype i = 0; i < size - padding; ++i) {
        if (!alphabet[static_cast<unsigned char>(text[i])])
            return std::nullopt;
    }
    QByteArray bytes(size / 4 * 3, Qt::Uninitialized);
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(bytes.data()),
                                        reinterpret_cast<const unsigned char *>(text.data()), int(size));
    if (written != bytes.size())
        return std::nullopt;
    // OpenSSL counts padding as zero bytes: "QQ==" yields 3 bytes, of which 1 is kept.
    bytes.truncate(written - padding);
    return bytes;
}

} // namespace quenlark
