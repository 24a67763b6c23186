// The few memory routines gcc may emit calls to (structure copies and
// zero-initialisation), supplied here because the stub links no C runtime.
#include <cstddef>

// gcc may emit the calls after link-time optimisation has chosen what to
// keep, so each is marked used.
extern "C" {

__attribute__((used)) void* memcpy(void* destination, const void* source, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    while (n--)
        *d++ = *s++;
    return destination;
}

__attribute__((used)) void* memmove(void* destination, const void* source, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else {
        while (n--)
            d[n] = s[n];
    }
    return destination;
}

__attribute__((used)) void* memset(void* area, int value, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(area);
    while (n--)
        *d++ = static_cast<unsigned char>(value);
    return area;
}

__attribute__((used)) int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    for (; n; n--, p++, q++)
        if (*p != *q) return *p < *q ? -1 : 1;
    return 0;
}
}
