#include "utf8.h"

int utf8ToWide(const char* text, uint16_t* out, uint32_t capacity) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    uint32_t n = 0;
    while (*p) {
        uint32_t c = *p++;
        int more = 0;
        uint32_t least = 0;
        if (c >= 0xF0) {
            more = 3;
            least = 0x10000;
        } else if (c >= 0xE0) {
            more = 2;
            least = 0x800;
        } else if (c >= 0xC0) {
            more = 1;
            least = 0x80;
        } else if (c >= 0x80) {
            return -1; // a continuation byte without its lead
        }
        // Keeps the lead's payload bits; F8 and above fail the range test below.
        c &= 0x7F >> more;
        for (; more; more--) {
            if ((*p & 0xC0) != 0x80) return -1; // the terminator too
            c = c << 6 | (*p++ & 0x3F);
        }
        // The shortest form only, no surrogate halves, nothing above U+10FFFF.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return -1;
        if (n + (c >= 0x10000) + 1 >= capacity) return -1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out[n++] = static_cast<uint16_t>(0xD800 | c >> 10);
            c = 0xDC00 | (c & 0x3FF);
        }
        out[n++] = static_cast<uint16_t>(c);
    }
    out[n] = 0;
    return static_cast<int>(n);
}
