/*
 * Writes single JSON values straight to a stream, leaving commas, colons and braces to the caller.
 * Strings are walked byte by byte: escapes are handled first, and the rest goes through
 * utf8_sequence, which decides whether a run of bytes is copied or replaced. Numbers are tried at
 * rising precision until one reads back unchanged.
 */
#include "json_writer.h"

#include <math.h>
#include <stdlib.h>

static const char replacement[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `s`, or 0 when it is not one.
static size_t utf8_sequence(const unsigned char *s, size_t left)
{
    if (s[0] < 0x80)
        return 1;
    size_t length;
    unsigned min;
    unsigned code;
    if ((s[0] & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code = s[0] & 0x1F;
    } else if ((s[0] & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = s[0] & 0x0F;
    } else if ((s[0] & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = s[0] & 0x07;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // is never read past it.
    if (left < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (s[i] & 0x3F);
    }
    // Rejects overlong forms, surrogates and codes past Unicode's end: C0 AF decodes to 0x2F,
    // below the two-byte minimum of 0x80.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void json_write_string(FILE *out, const char *text, size_t length)
{
    const unsigned char *s = (const unsigned char *)text;
    fputc('"', out);
    size_t i = 0;
    while (i < length) {
        const unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            fputc('\\', out);
            fputc(c, out);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            switch (c) {
            case '\n': fputs("\\n", out); break;
            case '\r': fputs("\\r", out); break;
            case '\t': fputs("\\t", out); break;
            case '\b': fputs("\\b", out); break;
            case '\f': fputs("\\f", out); break;
            default: fprintf(out, "\\u%04x", c); break;
            }
            ++i;
        } else {
            const size_t sequence = utf8_sequence(s + i, length - i);
            if (sequence == 0) {
                fputs(replacement, out);
                // Only one byte is passed over, so valid text right after a broken lead byte
                // survives: C3 41 gives U+FFFD and then "A".
                ++i;
            } else {
                fwrite(s + i, 1, sequence, out);
                i += sequence;
            }
        }
    }
    fputc('"', out);
}

void json_write_number(FILE *out, double value)
{
    if (!isfinite(value)) {
        fputs("null", out);
        return;
    }
    char text[32];
    // Whole numbers as integers ("30", not "3e+01"), as long as they are exact.
    if (value == trunc(value) && fabs(value) < 1e15) {
        fprintf(out, "%.0f", value);
        return;
    }
    // 17 significant digits are enough for any double. 0.25 prints as "0.2" at precision 1, which
    // reads back differently, and as "0.25" at precision 2, which ends the loop.
    for (int precision = 1; precision <= 17; ++precision) {
        snprintf(text, sizeof text, "%.*g", precision, value);
        if (strtod(text, NULL) == value)
            break;
    }
    fputs(text, out);
}
