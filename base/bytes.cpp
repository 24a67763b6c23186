#include "bytes.h"

void* copyBytes(void* destination, const void* source, uint32_t n) {
    // The stub's own memcpy, or the C library's on the host.
    return __builtin_memcpy(destination, source, n);
}

int bytesDiffer(const void* a, const void* b, uint32_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (; n; n--)
        if (*p++ != *q++) return 1;
    return 0;
}

void* fillBytes(void* area, int value, uint32_t n) {
    return __builtin_memset(area, value, n);
}
