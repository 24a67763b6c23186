/*
 * Copies, compares and fills memory a byte at a time; a count of zero touches nothing.
 */
#include "bytes.h"

// Copies upwards, so overlapping areas come out right only when destination is not above source.
void* copyBytes(void* destination, const void* source, uint32_t n) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    while (n--)
        *d++ = *s++;
    return destination;
}

int bytesDiffer(const void* a, const void* b, uint32_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (; n; n--)
        if (*p++ != *q++) return 1;
    return 0;
}

void* fillBytes(void* area, int value, uint32_t n) {
    uint8_t* d = static_cast<uint8_t*>(area);
    while (n--)
        *d++ = static_cast<uint8_t>(value);
    return area;
}
