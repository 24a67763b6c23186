// Text calls: the ANSI code page with its double-byte lead bytes, OEM to ANSI
// conversion, and wsprintfA with the Win32 formatting rules.
#include "host_internal.h"

#include <cstdarg>

namespace {

UINT codePage = 1252;
std::vector<std::pair<BYTE, BYTE>> leadRanges;

bool isLeadByte(BYTE b) {
    for (const auto& [low, high] : leadRanges)
        if (b >= low && b <= high) return true;
    return false;
}

// Code page 437 to code page 1252 for bytes 0x80..0xFF: the same character where
// 1252 has it, a look-alike otherwise ('+', '-', '|' for box drawing, '#' for
// blocks and shades, '?' where nothing is close).
const BYTE oemToAnsi[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x3F, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x3F, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x23, 0x23, 0x23, 0x7C, 0x2B, 0x7C, 0x7C, 0x2B, 0x2B, 0x2B, 0x7C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
    0x2B, 0x2B, 0x2B, 0x2B, 0x2D, 0x2B, 0x7C, 0x7C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2D, 0x2B, 0x2D,
    0x2D, 0x2D, 0x2D, 0x2B, 0x2B, 0x2B, 0x2B, 0x2D, 0x2D, 0x2B, 0x2B, 0x23, 0x23, 0x23, 0x23, 0x23,
    0x3F, 0xDF, 0x3F, 0x3F, 0x3F, 0x3F, 0xB5, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0xB1, 0x3F, 0x3F, 0x3F, 0x3F, 0xF7, 0x3F, 0xB0, 0x3F, 0xB7, 0x3F, 0x6E, 0xB2, 0x3F, 0xA0,
};

// wsprintfA writes at most this many bytes, terminator included.
constexpr int formatLimit = 1024;

struct Output {
    char* buffer;
    int length = 0;
    void put(char c) {
        if (length < formatLimit - 1) buffer[length++] = c;
    }
};

} // namespace

void host::detail::resetText() {
    codePage = 1252;
    leadRanges.clear();
}

void host::setCodePage(UINT page, std::vector<std::pair<BYTE, BYTE>> ranges) {
    codePage = page;
    leadRanges = std::move(ranges);
}

UINT WINAPI GetACP(void) {
    HOST_CALL("GetACP");
    host::detail::enterCall(hostCall_);
    return codePage;
}

LPSTR WINAPI CharNextA(LPCSTR text) {
    HOST_CALL("CharNextA");
    host::detail::enterCall(hostCall_);
    if (!*text) return const_cast<LPSTR>(text);
    // A lead byte takes its trail byte along, unless the text ends there.
    if (isLeadByte(BYTE(text[0])) && text[1]) return const_cast<LPSTR>(text + 2);
    return const_cast<LPSTR>(text + 1);
}

BOOL WINAPI OemToCharBuffA(LPCSTR source, LPSTR destination, DWORD length) {
    HOST_CALL("OemToCharBuffA");
    host::detail::enterCall(hostCall_);
    if (!source || !destination) return FALSE;
    for (DWORD i = 0; i < length; i++) {
        const BYTE b = BYTE(source[i]);
        destination[i] = char(b < 0x80 ? b : oemToAnsi[b - 0x80]);
    }
    return TRUE;
}

// %[-][#][0][width][.precision][l|h]type with type one of c d i u x X s and %%.
// Integers are 32-bit (a Win32 long is 32 bits), so 'l' changes nothing.
// Output stops at 1023 characters plus the terminator.
int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    HOST_CALL("wsprintfA");
    host::detail::enterCall(hostCall_);
    Output out{buffer};
    va_list args;
    va_start(args, format);
    for (const char* f = format; *f; f++) {
        if (*f != '%') {
            out.put(*f);
            continue;
        }
        f++;
        bool left = false, zero = false, prefix = false;
        for (;; f++) {
            if (*f == '-')
                left = true;
            else if (*f == '0')
                zero = true;
            else if (*f == '#')
                prefix = true;
            else
                break;
        }
        int width = 0;
        while (*f >= '0' && *f <= '9')
            width = width * 10 + (*f++ - '0');
        int precision = -1;
        if (*f == '.') {
            f++;
            precision = 0;
            while (*f >= '0' && *f <= '9')
                precision = precision * 10 + (*f++ - '0');
        }
        if (*f == 'l' || *f == 'h') f++;
        if (!*f) break;

        char digits[16];
        int count = 0;
        const char* text = digits;
        bool negative = false;
        const char* numberPrefix = "";
        switch (*f) {
        case 'c':
            digits[0] = char(va_arg(args, int));
            count = 1;
            break;
        case 's': {
            const char* s = va_arg(args, const char*);
            text = s ? s : "(null)";
            while (text[count] && (precision < 0 || count < precision))
                count++;
            break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': {
            uint32_t value;
            if (*f == 'd' || *f == 'i') {
                const int32_t v = va_arg(args, int32_t);
                negative = v < 0;
                value = negative ? 0u - uint32_t(v) : uint32_t(v);
            } else {
                value = va_arg(args, uint32_t);
            }
            const unsigned base = (*f == 'x' || *f == 'X') ? 16 : 10;
            const char* set = *f == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            char reversed[16];
            int n = 0;
            do {
                reversed[n++] = set[value % base];
                value /= base;
            } while (value);
            while (n < precision && n < int(sizeof reversed))
                reversed[n++] = '0';
            while (n)
                digits[count++] = reversed[--n];
            if (prefix && base == 16) numberPrefix = *f == 'X' ? "0X" : "0x";
            break;
        }
        default: // "%%" and anything unknown: the character itself
            digits[0] = *f;
            count = 1;
            break;
        }
        int prefixLength = negative ? 1 : 0;
        for (const char* p = numberPrefix; *p; p++)
            prefixLength++;
        int pad = width - count - prefixLength;
        const bool padZeros = zero && !left && *f != 's' && *f != 'c';
        if (!left && !padZeros)
            for (; pad > 0; pad--)
                out.put(' ');
        if (negative) out.put('-');
        for (const char* p = numberPrefix; *p; p++)
            out.put(*p);
        if (padZeros)
            for (; pad > 0; pad--)
                out.put('0');
        for (int i = 0; i < count; i++)
            out.put(text[i]);
        for (; pad > 0; pad--)
            out.put(' ');
    }
    va_end(args);
    buffer[out.length] = 0;
    return out.length;
}
