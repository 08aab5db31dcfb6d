// The MPRIS bridge's decoders of cover addresses: Base64, percent escapes
// and whole data: addresses, each checked against the rules written the
// obvious way, the Base64 writer against the reader, and a data: cover
// passed on undecoded against decoding and encoding it.
//
// Input: one byte choosing the decoder (by its value modulo 3) and, from its
// high bits, an output limit (0 to 63 bytes, so that the bound is often hit;
// 63 means the real one), then the text.

extern "C" {
#include "artwork.h"
#include "base64.h"
#include "percent.h"
}

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <strings.h>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string text(const Bytes &bytes)
{
    // An empty result may have a null data pointer, which std::string must not be built from.
    return bytes.data ? std::string(reinterpret_cast<const char *>(bytes.data), bytes.length) : std::string();
}

// Owns what a decoder leaves behind, success or not.
struct Decoded {
    // Zeroed at the start, so the destructor has defined contents to free even if a decoder
    // returns without writing anything.
    Bytes bytes = {};
    ~Decoded() { bytes_free(&bytes); }
};

const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Works in two passes: characters become 6-bit values, then groups of up to four become bytes.
// "QUI" gives 16, 20, 8, padded with a zero to 0x414200; three sextets yield two bytes, "AB". The
// number of padding signs is not checked, so "QUI" and "QUI=" read alike.
std::optional<std::string> referenceBase64(const std::string &input, std::size_t limit)
{
    std::string sextets;
    std::size_t padding = 0;
    for (const char c : input) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        // Once padding has begun, only more padding or white space may follow.
        if (padding > 0 || c == '\0' || alphabet.find(c) == std::string::npos)
            return std::nullopt;
        sextets += static_cast<char>(alphabet.find(c));
    }
    // A single leftover sextet carries 6 bits, too few for a byte.
    if (sextets.size() % 4 == 1)
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i + 1 < sextets.size(); i += 4) {
        const std::size_t count = std::min<std::size_t>(4, sextets.size() - i);
        unsigned value = 0;
        for (std::size_t j = 0; j < 4; ++j)
            value = value << 6 | (j < count ? static_cast<unsigned>(sextets[i + j]) : 0);
        // A group of `count` sextets yields count - 1 bytes; leftover low bits are dropped without
        // having to be zero.
        for (std::size_t j = 0; j + 1 < count; ++j)
            bytes += static_cast<char>(value >> (16 - 8 * j) & 0xFF);
    }
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> referencePercent(const std::string &input, std::size_t limit)
{
    std::string bytes;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] != '%') {
            bytes += input[i];
            continue;
        }
        // Both digits are checked before std::stoi, which would otherwise accept a sign or a
        // space, as in "%+4". For "%4" at the end, i + 2 equals the size and the escape is
        // refused.
        if (i + 2 >= input.size() || !std::isxdigit(static_cast<unsigned char>(input[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(input[i + 2])))
            return std::nullopt;
        bytes += static_cast<char>(std::stoi(input.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> referenceDataAddress(const std::string &address)
{
    if (address.size() < 5 || strncasecmp(address.c_str(), "data:", 5) != 0)
        return std::nullopt;
    const std::size_t comma = address.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    const std::string header = address.substr(5, comma - 5);
    // The marker must end the header, in upper or lower case; an empty media type, as in
    // "data:;base64,QUI=", still counts.
    const bool base64 = header.size() >= 7 && strncasecmp(header.c_str() + header.size() - 7, ";base64", 7) == 0;
    // Escapes are undone before Base64 is read. The doubled limit leaves room for Base64 text,
    // which is about a third longer than its bytes, and for white space; the artwork limit itself
    // is applied afterwards.
    auto bytes = referencePercent(address.substr(comma + 1), ARTWORK_MAX_BYTES * 2);
    if (bytes && base64)
        bytes = referenceBase64(*bytes, ARTWORK_MAX_BYTES);
    // An empty picture counts as a failure, although both reference decoders accept empty input.
    if (!bytes || bytes->empty() || bytes->size() > ARTWORK_MAX_BYTES)
        return std::nullopt;
    return bytes;
}

std::string encoded(const std::string &bytes)
{
    char *data = nullptr;
    std::size_t length = 0;
    FILE *out = open_memstream(&data, &length);
    check(out != nullptr);
    base64_write(out, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    // The stream must be closed before `data` and `length` are read, since open_memstream() brings
    // them up to date only on a flush or close.
    std::fclose(out);
    std::string text(data, length);
    std::free(data);
    return text;
}

void checkBase64(const std::string &input, std::size_t limit)
{
    Decoded decoded;
    const bool ok = base64_decode(input.data(), input.size(), &decoded.bytes, limit);
    const auto expected = referenceBase64(input, limit);
    check(ok == expected.has_value());
    if (ok) {
        check(text(decoded.bytes) == *expected);
        const std::string again = encoded(*expected);
        // The writer always pads to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8
        // characters.
        check(again.size() == (expected->size() + 2) / 3 * 4);
        Decoded round;
        check(base64_decode(again.data(), again.size(), &round.bytes, limit));
        check(text(round.bytes) == *expected);
    }
    // Any bytes at all survive the writer and the reader.
    const std::string raw = encoded(input);
    Decoded back;
    // The limit equals the expected size exactly, so a decoder that refuses a result just reaching
    // its limit fails here.
    check(base64_decode(raw.data(), raw.size(), &back.bytes, input.size()));
    check(text(back.bytes) == input);
}

void checkPercent(const std::string &input, std::size_t limit)
{
    Decoded decoded;
    const bool ok = percent_decode(input.data(), input.size(), &decoded.bytes, limit);
    const auto expected = referencePercent(input, limit);
    // Success has to match as well as content, so accepting a broken escape is caught just like
    // refusing a good one.
    check(ok == expected.has_value());
    if (ok)
        check(text(decoded.bytes) == *expected);
}

void checkDataAddress(const std::string &input)
{
    // The bridge gets addresses as C strings from D-Bus.
    const std::string address = input.substr(0, input.find('\0'));
    Decoded decoded;
    const bool ok = artwork_data_address(address.c_str(), &decoded.bytes);
    const auto expected = referenceDataAddress(address);
    check(ok == expected.has_value());
    if (ok)
        check(text(decoded.bytes) == *expected);
    else
        check(decoded.bytes.data == nullptr);

    // Passed on undecoded exactly when decoding and encoding again would give the same text.
    const char *verbatim = nullptr;
    std::size_t verbatimLength = 0;
    const bool passed = artwork_data_base64(address.c_str(), &verbatim, &verbatimLength);
    const std::string payload = ok ? address.substr(address.find(',') + 1) : std::string();
    // "data:;base64,QUI" decodes to "AB", but encoding that gives "QUI=", so it must not be passed
    // on. A payload without the Base64 marker cannot match either, because encoding makes it
    // longer.
    check(passed == (ok && encoded(*expected) == payload));
    // Comparing pointers proves that the result is the tail of the caller's string and not a copy;
    // it therefore ends at that string's own terminator.
    if (passed)
        check(verbatim == address.c_str() + address.size() - verbatimLength && std::string(verbatim) == payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string body(reinterpret_cast<const char *>(input + 1), size - 1);
    // Four neighbouring byte values share a bound and cover all three remainders, so each bound
    // can meet each decoder. Byte 10 gives bound 2 and remainder 1: percent decoding with at most
    // 2 bytes. The address check does not use the limit.
    const std::size_t bound = input[0] >> 2;
    const std::size_t limit = bound == 63 ? ARTWORK_MAX_BYTES : bound;
    switch (input[0] % 3) {
    case 0: checkBase64(body, limit); break;
    case 1: checkPercent(body, limit); break;
    default: checkDataAddress(body); break;
    }
    return 0;
}
