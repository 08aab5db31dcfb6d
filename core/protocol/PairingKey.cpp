/*
 * Converts a pairing key between its raw bytes and the text people read and type. Both directions
 * run a small bit buffer: decoding shifts in five bits per symbol and takes out eight, encoding
 * does the reverse. The sizes fit exactly, 15 bytes being 120 bits or 24 symbols, so no padding or
 * leftover bits arise. Input that doesn't fit yields no key instead of a shortened one.
 */
#include "protocol/PairingKey.h"

#include <gnutls/crypto.h>

#include <algorithm>

namespace quenlark {

namespace {

constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int symbolCount = 24;
constexpr int groupLength = 4;

// Symbol values by character, -1 for characters that are no symbol. Input is
// upper-cased first, so only capitals are here; O, I and L stand for the
// digits people mistake them for.
constexpr std::array<std::int8_t, 128> decodeTable = [] {
    std::array<std::int8_t, 128> table{};
    // Zero is the value of a real symbol, so unused entries need -1 to be told apart from it.
    table.fill(-1);
    for (int value = 0; value < 32; ++value)
        table[static_cast<unsigned char>(alphabet[value])] = static_cast<std::int8_t>(value);
    table['O'] = 0;
    table['I'] = 1;
    table['L'] = 1;
    return table;
}();

} // namespace

std::optional<PairingKey> PairingKey::fromData(QByteArrayView bytes)
{
    if (bytes.size() != byteCount)
        return std::nullopt;
    Bytes key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return PairingKey(key);
}

std::optional<PairingKey> PairingKey::generate()
{
    Bytes key{};
    if (gnutls_rnd(GNUTLS_RND_KEY, key.data(), key.size()) != 0)
        return std::nullopt;
    return PairingKey(key);
}

std::optional<PairingKey> PairingKey::fromDisplayString(QStringView text)
{
    // The whole text at once: a full case mapping may turn one character
    // into several ("ß" into "SS").
    const QString upper = text.toString().toUpper();

    Bytes key{};
    std::size_t bytes = 0;
    std::uint32_t accumulator = 0;
    int bits = 0;
    int symbols = 0;
    for (const QChar c : upper) {
        if (c == u'-' || c.isSpace())
            continue;
        const char16_t code = c.unicode();
        const int value = code < decodeTable.size() ? decodeTable[code] : -1;
        // The count is checked before anything is stored: 24 symbols fill all 15 bytes, and a 26th
        // would write past the end of the key. Separators after the last symbol are still
        // accepted, as they are skipped earlier.
        if (value < 0 || symbols == symbolCount)
            return std::nullopt;
        accumulator = (accumulator << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        ++symbols;
        // At most 7 bits wait here, so five more complete at most one byte. For "ZW", 31 and 28
        // make 1020 in ten bits; shifted right by 2 that gives the byte 255, and two zero bits
        // remain.
        if (bits >= 8) {
            bits -= 8;
            key[bytes++] = static_cast<std::uint8_t>(accumulator >> bits);
            accumulator &= (1u << bits) - 1;
        }
    }
    if (symbols != symbolCount)
        return std::nullopt;
    return PairingKey(key);
}

QString PairingKey::displayString() const
{
    QString text;
    // 24 symbols and 5 dashes, 29 characters.
    text.reserve(symbolCount + symbolCount / groupLength - 1);
    std::uint32_t accumulator = 0;
    int bits = 0;
    int symbols = 0;
    for (const std::uint8_t byte : m_bytes) {
        accumulator = (accumulator << 8) | byte;
        bits += 8;
        // One byte can complete two symbols. After 0xFF gives Z, three one bits remain; a
        // following 0x00 makes eleven bits, which give W (28) and 0 and leave one bit.
        while (bits >= 5) {
            bits -= 5;
            if (symbols > 0 && symbols % groupLength == 0)
                text.append(u'-');
            text.append(QLatin1Char(alphabet[(accumulator >> bits) & 31]));
            ++symbols;
        }
        accumulator &= (1u << bits) - 1;
    }
    return text;
}

QByteArray PairingKey::data() const
{
    return QByteArray(reinterpret_cast<const char *>(m_bytes.data()), byteCount);
}

} // namespace quenlark
