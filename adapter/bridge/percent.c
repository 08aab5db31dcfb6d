/*
 * Turns percent-encoded text back into bytes. percent_decode alternates between copying the run up
 * to the next '%' and joining the two digits after it, read by hex_digit, into one byte. Bytes
 * appended before a failure stay in out.
 */
#include "percent.h"

#include <string.h>

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool percent_decode(const char *text, size_t length, Bytes *out, size_t limit)
{
    // The result is never longer than the text: one allocation, then runs
    // without escapes are copied whole.
    if (!bytes_reserve(out, length < limit - out->length ? length : limit - out->length, limit))
        return false;
    size_t i = 0;
    while (i < length) {
        const char *escape = memchr(text + i, '%', length - i);
        const size_t run = (escape ? (size_t)(escape - text) : length) - i;
        if (!bytes_append(out, text + i, run, limit))
            return false;
        i += run;
        if (i == length)
            break;
        // Both digits must lie inside the text: in "end%2" i is 3 and length 5, so the escape is
        // cut short.
        if (i + 2 >= length)
            return false;
        const int high = hex_digit(text[i + 1]);
        const int low = hex_digit(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        const unsigned char byte = (unsigned char)(high << 4 | low);
        if (!bytes_append(out, &byte, 1, limit))
            return false;
        i += 3;
    }
    return true;
}
