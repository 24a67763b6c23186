#include "entry_names.h"

#include "../base/bytes.h"
#include "../base/sizes.h"

static bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

static char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the component [begin, end) names a device: the part before its
// first dot, without trailing spaces, is one of the reserved names in any case.
static bool isDeviceName(const char* begin, const char* end) {
    const char* stop = begin;
    while (stop < end && *stop != '.')
        stop++;
    while (stop > begin && stop[-1] == ' ')
        stop--;
    uint32_t n = static_cast<uint32_t>(stop - begin);
    char base[8];
    if (n < 3 || n > 7) return false;
    for (uint32_t i = 0; i < n; i++)
        base[i] = upperAscii(begin[i]);
    base[n] = 0;
    // Compared with their terminators: the same name, not just its start.
    static const char* const plain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* name : plain)
        if (!bytesDiffer(base, name, n + 1)) return true;
    if (n == 4 && (!bytesDiffer(base, "COM", 3) || !bytesDiffer(base, "LPT", 3))) {
        uint8_t digit = static_cast<uint8_t>(base[3]);
        // 1-9, and the superscript one, two and three of code page 1252.
        if ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3)
            return true;
    }
    return false;
}

// A component of dots and spaces with two dots or more is the parent folder
// to Windows, which drops trailing dots and spaces ("..", ".. ", "...").
static bool isParentName(const char* begin, const char* end) {
    int dots = 0;
    for (const char* p = begin; p < end; p++) {
        if (*p == '.')
            dots++;
        else if (*p != ' ')
            return false;
    }
    return dots >= 2;
}

bool isUnsafeEntryName(const char* name, uint32_t length) {
    if (isSeparator(name[0]) && isSeparator(name[1])) return true;
    const char* begin = name;
    for (const char* p = name;; p++) {
        if (*p == ':') return true;
        if (*p == 0 || isSeparator(*p)) {
            if (isParentName(begin, p) || isDeviceName(begin, p)) return true;
            // A NUL inside the name would cut it short.
            if (*p == 0) return p != name + length;
            begin = p + 1;
        }
    }
}

bool isUnsafeWideName(const uint16_t* name, uint32_t length) {
    // Each unit stands for itself when it is ASCII or one of the superscript
    // digits U+00B2, U+00B3, U+00B9 (the same values as their code page 1252
    // bytes); any other unit becomes 0x80, which the rule takes for a letter.
    char folded[entryNameBufferSize];
    if (length >= entryNameBufferSize) return true;
    for (uint32_t i = 0; i <= length; i++) {
        uint16_t c = name[i];
        folded[i] = static_cast<char>(c < 0x80 || c == 0xB2 || c == 0xB3 || c == 0xB9 ? c : 0x80);
    }
    return isUnsafeEntryName(folded, length);
}
