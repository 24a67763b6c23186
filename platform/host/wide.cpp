// The wide-character side: UTF-16 to and from the ANSI code page, the
// wide-character file calls of Windows NT (served by name only), the wide
// message box, window text and text output.
#include "host_internal.h"

#include <cstring>
#include <iconv.h>

namespace {

// A wide call that creates: its own path recorded, then the narrow call with
// the path in UTF-8, which records nothing itself.
template <typename Narrow> auto createThroughNarrow(const char* call, LPCWSTR path, Narrow narrow) {
    const std::string name = host::detail::utf8Of(path);
    host::detail::recordCreation(call, name.c_str(), true);
    host::detail::forwardingWide = true;
    auto result = narrow(name.c_str());
    host::detail::forwardingWide = false;
    return result;
}

bool widePresent = true;

// Where Windows' best fit turns a character a code page lacks into a
// look-alike: the dangerous ones, the separators and the dot.
char bestFit(uint32_t c) {
    switch (c) {
    case 0x2215: // division slash
    case 0xFF0F: // full-width solidus
        return '/';
    case 0xFF3C: // full-width reverse solidus
        return '\\';
    case 0xFF0E: // full-width full stop
        return '.';
    default:
        return 0;
    }
}

// One code point into the code page, or "" when it has no exact form.
std::string toCodePage(UINT page, uint32_t c) {
    std::vector<WCHAR> units;
    if (c >= 0x10000) {
        units = {WCHAR(0xD800 | (c - 0x10000) >> 10), WCHAR(0xDC00 | (c & 0x3FF))};
    } else {
        units = {WCHAR(c)};
    }
    const std::string name = "CP" + std::to_string(page);
    iconv_t cd = iconv_open(name.c_str(), "UTF-16LE");
    if (cd == iconv_t(-1)) return "";
    char out[8];
    char* in = reinterpret_cast<char*>(units.data());
    size_t inLeft = units.size() * 2, outLeft = sizeof out;
    char* at = out;
    size_t done = iconv(cd, &in, &inLeft, &at, &outLeft);
    iconv_close(cd);
    if (done == size_t(-1) || inLeft) return "";
    return std::string(out, size_t(at - out));
}

// The code page's bytes as UTF-16; empty when they are not valid there.
std::vector<WCHAR> fromCodePage(UINT page, const std::string& bytes) {
    const std::string name = "CP" + std::to_string(page);
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == iconv_t(-1)) return {};
    std::vector<char> out(bytes.size() * 4 + 4);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size(), outLeft = out.size();
    char* at = out.data();
    size_t done = iconv(cd, &in, &inLeft, &at, &outLeft);
    iconv_close(cd);
    if (done == size_t(-1) || inLeft) return {};
    std::vector<WCHAR> units(size_t(at - out.data()) / 2);
    std::memcpy(units.data(), out.data(), units.size() * 2);
    return units;
}

HANDLE WINAPI hostCreateFileW(LPCWSTR path, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD attributes,
                              HANDLE templateFile) {
    HOST_CALL("CreateFileW");
    host::detail::enterCall(hostCall_);
    (void)security;
    (void)templateFile;
    (void)attributes;
    // What the extractor asks for, as _lcreat gives it.
    if (!path || access != (GENERIC_READ | GENERIC_WRITE) ||
        share != (FILE_SHARE_READ | FILE_SHARE_WRITE) || disposition != CREATE_ALWAYS)
        return INVALID_HANDLE_VALUE;
    HFILE file =
        createThroughNarrow("CreateFileW", path, [](const char* name) { return _lcreat(name, 0); });
    return file == HFILE_ERROR ? INVALID_HANDLE_VALUE : HANDLE(intptr_t(file));
}

BOOL WINAPI hostCreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    HOST_CALL("CreateDirectoryW");
    host::detail::enterCall(hostCall_);
    if (!path) return FALSE;
    return createThroughNarrow("CreateDirectoryW", path, [security](const char* name) {
        return CreateDirectoryA(name, security);
    });
}

HANDLE WINAPI hostFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
    HOST_CALL("FindFirstFileW");
    host::detail::enterCall(hostCall_);
    WIN32_FIND_DATAA ansi;
    HANDLE search = pattern ? FindFirstFileA(host::detail::utf8Of(pattern).c_str(), &ansi)
                            : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE) return search;
    std::memset(found, 0, sizeof *found);
    found->dwFileAttributes = ansi.dwFileAttributes;
    found->nFileSizeHigh = ansi.nFileSizeHigh;
    found->nFileSizeLow = ansi.nFileSizeLow;
    std::vector<WCHAR> name = host::detail::utf16Of(ansi.cFileName);
    for (size_t i = 0; i < name.size() && i < MAX_PATH - 1; i++)
        found->cFileName[i] = name[i];
    return search;
}

DWORD WINAPI hostGetFileAttributesW(LPCWSTR path) {
    HOST_CALL("GetFileAttributesW");
    host::detail::enterCall(hostCall_);
    return path ? GetFileAttributesA(host::detail::utf8Of(path).c_str()) : INVALID_FILE_ATTRIBUTES;
}

BOOL WINAPI hostSetWindowTextW(HWND window, LPCWSTR text) {
    HOST_CALL("SetWindowTextW");
    host::detail::enterCall(hostCall_);
    host::detail::recordCall(
        {"SetWindowTextW", window, 0, 0, 0, 0, text ? host::detail::utf8Of(text) : ""});
    return TRUE;
}

template <typename F> FARPROC entry(F* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

} // namespace

void host::setWideCalls(bool present) {
    widePresent = present;
}

namespace host::detail {

void resetWide() {
    widePresent = true;
}

std::string utf8Of(const WCHAR* text, int length) {
    std::string out;
    for (int i = 0; length < 0 ? text[i] != 0 : i < length; i++) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && (length < 0 || i + 1 < length) && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<WCHAR> utf16Of(const std::string& text) {
    std::vector<WCHAR> out;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= 0x7Fu >> more;
        for (; more && p < end; more--)
            c = c << 6 | (*p++ & 0x3Fu);
        if (c >= 0x10000) {
            out.push_back(WCHAR(0xD800 | (c - 0x10000) >> 10));
            c = 0xDC00 | (c & 0x3FF);
        }
        out.push_back(WCHAR(c));
    }
    return out;
}

FARPROC wideFileEntry(const char* name) {
    if (!widePresent) return nullptr;
    if (std::strcmp(name, "CreateFileW") == 0) return entry(hostCreateFileW);
    if (std::strcmp(name, "CreateDirectoryW") == 0) return entry(hostCreateDirectoryW);
    if (std::strcmp(name, "FindFirstFileW") == 0) return entry(hostFindFirstFileW);
    if (std::strcmp(name, "GetFileAttributesW") == 0) return entry(hostGetFileAttributesW);
    return nullptr;
}

FARPROC wideWindowEntry(const char* name) {
    if (widePresent && std::strcmp(name, "SetWindowTextW") == 0) return entry(hostSetWindowTextW);
    return nullptr;
}

} // namespace host::detail

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                               int capacity) {
    HOST_CALL("MultiByteToWideChar");
    host::detail::enterCall(hostCall_);
    (void)flags;
    if (codePage != CP_ACP || !text) return 0;
    std::string bytes = length < 0 ? std::string(text) + '\0' : std::string(text, size_t(length));
    std::vector<WCHAR> units = fromCodePage(GetACP(), bytes);
    if (units.empty() && !bytes.empty()) return 0;
    if (!capacity) return int(units.size());
    if (units.size() > size_t(capacity)) return 0;
    std::memcpy(wide, units.data(), units.size() * 2);
    return int(units.size());
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text,
                               int capacity, LPCSTR defaultChar, BOOL* usedDefault) {
    HOST_CALL("WideCharToMultiByte");
    host::detail::enterCall(hostCall_);
    if (codePage == CP_UTF8 && wide && !defaultChar && !usedDefault) {
        const std::string utf8 =
            host::detail::utf8Of(wide, length) + (length < 0 ? std::string(1, 0) : std::string());
        if (!capacity) return int(utf8.size());
        if (utf8.size() > size_t(capacity)) return 0;
        std::memcpy(text, utf8.data(), utf8.size());
        return int(utf8.size());
    }
    if (codePage != CP_ACP || !wide) return 0;
    if (usedDefault) *usedDefault = FALSE;
    const UINT page = GetACP();
    std::string out;
    const int n =
        length < 0
            ? int(std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(wide))) + 1
            : length;
    for (int i = 0; i < n; i++) {
        uint32_t c = wide[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00u);
        std::string bytes = c ? toCodePage(page, c) : std::string(1, '\0');
        if (bytes.empty() && !(flags & WC_NO_BEST_FIT_CHARS) && bestFit(c))
            bytes = std::string(1, bestFit(c));
        if (bytes.empty()) {
            bytes = defaultChar ? std::string(1, *defaultChar) : "?";
            if (usedDefault) *usedDefault = TRUE;
        }
        out += bytes;
    }
    if (!capacity) return int(out.size());
    if (out.size() > size_t(capacity)) return 0;
    std::memcpy(text, out.data(), out.size());
    return int(out.size());
}

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
    return host::detail::wideMessageBox(owner, text ? host::detail::utf8Of(text) : "",
                                        caption ? host::detail::utf8Of(caption) : "", style);
}
