#include "base64.h"

static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each alphabet byte plus one; 0 for every other byte.
static const unsigned char sextets[256] = {
    ['A'] = 1, ['B'] = 2, ['C'] = 3, ['D'] = 4, ['E'] = 5, ['F'] = 6, ['G'] = 7, ['H'] = 8, ['I'] = 9, ['J'] = 10,
    ['K'] = 11, ['L'] = 12, ['M'] = 13, ['N'] = 14, ['O'] = 15, ['P'] = 16, ['Q'] = 17, ['R'] = 18, ['S'] = 19,
    ['T'] = 20, ['U'] = 21, ['V'] = 22, ['W'] = 23, ['X'] = 24, ['Y'] = 25, ['Z'] = 26, ['a'] = 27, ['b'] = 28,
    ['c'] = 29, ['d'] = 30, ['e'] = 31, ['f'] = 32, ['g'] = 33, ['h'] = 34, ['i'] = 35, ['j'] = 36, ['k'] = 37,
    ['l'] = 38, ['m'] = 39, ['n'] = 40, ['o'] = 41, ['p'] = 42, ['q'] = 43, ['r'] = 44, ['s'] = 45, ['t'] = 46,
    ['u'] = 47, ['v'] = 48, ['w'] = 49, ['x'] = 50, ['y'] = 51, ['z'] = 52, ['0'] = 53, ['1'] = 54, ['2'] = 55,
    ['3'] = 56, ['4'] = 57, ['5'] = 58, ['6'] = 59, ['7'] = 60, ['8'] = 61, ['9'] = 62, ['+'] = 63, ['/'] = 64,
};

void base64_write(FILE *out, const unsigned char *data, size_t length)
{
    // Encoded a block at a time: one fwrite per quad would cost more than the encoding.
    char block[4096];
    size_t used = 0;
    for (size_t i = 0; i < length; i += 3) {
        const size_t left = length - i;
        const unsigned value = (unsigned)data[i] << 16 | (left > 1 ? (unsigned)data[i + 1] << 8 : 0)
            | (left > 2 ? data[i + 2] : 0);
        block[used++] = alphabet[value >> 18 & 63];
        block[used++] = alphabet[value >> 12 & 63];
        block[used++] = left > 1 ? alphabet[value >> 6 & 63] : '=';
        block[used++] = left > 2 ? alphabet[value & 63] : '=';
        if (used == sizeof block) {
            fwrite(block, 1, used, out);
            used = 0;
        }
    }
    fwrite(block, 1, used, out);
}

bool base64_decode(const char *text, size_t length, Bytes *out, size_t limit)
{
    // Room for every byte the text can hold, within the limit, so that
    // decoding writes in place; running out of it is passing the limit.
    if (out->length > limit)
        return false;
    const size_t most = length / 4 * 3 + 2;
    const size_t room = most < limit - out->length ? most : limit - out->length;
    if (!bytes_reserve(out, room, limit))
        return false;
    size_t written = 0;
    unsigned value = 0;
    int bits = 0;
    bool padded = false;
    bool ok = true;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = (unsigned char)text[i];
        const unsigned six = sextets[c];
        if (six == 0 && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
            continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        if (six == 0 || padded) {
            ok = false;
            break;
        }
        value = (value << 6 | (six - 1)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (written == room) {
                ok = false;
                break;
            }
            out->data[out->length + written++] = (unsigned char)(value >> bits);
        }
    }
    out->length += written;
    // A lone sextet cannot end a valid encoding.
    return ok && bits != 6;
}

bool base64_is_canonical(const char *text, size_t length, size_t *decoded_length)
{
    if (length % 4 != 0)
        return false;
    size_t padding = 0;
    if (length > 0 && text[length - 1] == '=')
        padding = text[length - 2] == '=' ? 2 : 1;
    const size_t count = length - padding;
    bool foreign = false;
    for (size_t i = 0; i < count; ++i)
        foreign |= sextets[(unsigned char)text[i]] == 0;
    if (foreign)
        return false;
    // The bits past the last byte must be zero, or the writer would not give them.
    if (padding > 0 && (sextets[(unsigned char)text[count - 1]] - 1) & (padding == 1 ? 0x3 : 0xF))
        return false;
    *decoded_length = length / 4 * 3 - padding;
    return true;
}
