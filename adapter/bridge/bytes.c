#include "bytes.h"

#include <stdlib.h>
#include <string.h>

bool bytes_append(Bytes *bytes, const void *data, size_t length, size_t limit)
{
    if (length > limit || bytes->length > limit - length)
        return false;
    if (length == 0)
        return true;
    unsigned char *grown = realloc(bytes->data, bytes->length + length);
    if (!grown)
        return false;
    memcpy(grown + bytes->length, data, length);
    bytes->data = grown;
    bytes->length += length;
    return true;
}

void bytes_free(Bytes *bytes)
{
    free(bytes->data);
    bytes->data = NULL;
    bytes->length = 0;
}
