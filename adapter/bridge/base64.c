#include "base64.h"

#include <string.h>

static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void base64_write(FILE *out, const unsigned char *data, size_t length)
{
    char quad[4];
    for (size_t i = 0; i < length; i += 3) {
        const size_t left = length - i;
        const unsigned value = (unsigned)data[i] << 16 | (left > 1 ? (unsigned)data[i + 1] << 8 : 0)
            | (left > 2 ? data[i + 2] : 0);
        quad[0] = alphabet[value >> 18 & 63];
        quad[1] = alphabet[value >> 12 & 63];
        quad[2] = left > 1 ? alphabet[value >> 6 & 63] : '=';
        quad[3] = left > 2 ? alphabet[value & 63] : '=';
        fwrite(quad, 1, 4, out);
    }
}

static int sextet(char c)
{
    const char *at = c ? strchr(alphabet, c) : NULL;
    return at ? (int)(at - alphabet) : -1;
}

bool base64_decode(const char *text, size_t length, Bytes *out, size_t limit)
{
    unsigned value = 0;
    int bits = 0;
    bool padded = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const int six = sextet(c);
        if (six < 0 || padded)
            return false;
        value = (value << 6 | (unsigned)six) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            const unsigned char byte = (unsigned char)(value >> bits);
            if (!bytes_append(out, &byte, 1, limit))
                return false;
        }
    }
    // A lone sextet cannot end a valid encoding.
    return bits != 6;
}
