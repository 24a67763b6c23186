// libFuzzer target for entry names, built with ASan and UBSan
// (tests/fuzz/run.sh). An input is one entry's name: a byte of choices, the
// length of the name the headers carry, its bytes, and the name of a Unicode
// Path field (the rest). It is packed into a one-entry archive and extracted
// on the host layer, and every path the run asked the system to create (each
// folder and the file) is held to the property directly: it lies below the
// target folder, and no component of it below that folder is a parent folder,
// names a device or holds a ':' (a stream, or another drive). Refusing the
// entry is always allowed; nothing created before a refusal is excused.
//
// The choices byte:
//   bit 0    the UTF-8 flag (bit 11 of the entry's flags)
//   bit 1    a Unicode Path field, whose CRC is that of the header's name
//   bit 2    Windows 9x: no wide-character calls, the name goes through the
//            ANSI code page; else Windows NT, where a Unicode name stays
//            UTF-8 and reaches the system in UTF-16
//   bits 3-4 the ANSI code page: 1252, 932 (double-byte), 1251, 1252
//   bits 5-6 the target folder: C:\OUT, C:\OUT\, \\SERVER\SHARE\OUT, C:
//
// Each path is checked as the system reads it: in UTF-16 (the code page's
// bytes converted as Windows converts them, a wide call's UTF-8 as it came),
// and a narrow call's path in its bytes too, split at every separator byte.
#include "../unit/test_run.h"
#include "platform/host/host_control.h"
#include "base/utf8.h"
#include "codec/crc32.h"
#include "tests/support/bytes_on_disk.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum : uint8_t {
    choiceUtf8Flag = 0x01,
    choiceUnicodeField = 0x02,
    choice9x = 0x04,
};

const char* const targetFolders[] = {"C:\\OUT", "C:\\OUT\\", "\\\\SERVER\\SHARE\\OUT", "C:"};

struct CodePage {
    UINT page;
    std::vector<std::pair<BYTE, BYTE>> leadBytes;
};

const CodePage& codePageOf(uint8_t choices) {
    static const CodePage pages[] = {
        {1252, {}}, {932, {{0x81, 0x9F}, {0xE0, 0xFC}}}, {1251, {}}, {1252, {}}};
    return pages[(choices >> 3) & 3];
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A stored one-byte entry under name, with the field when given, then its
// central header and the end record.
std::vector<uint8_t> archiveOf(const std::string& name, const std::string* field, bool utf8Flag) {
    std::vector<uint8_t> extra;
    if (field) {
        put16(extra, 0x7075);
        put16(extra, uint32_t(5 + field->size()));
        extra.push_back(1);
        put32(extra,
              uint32_t(crc32(0, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size()))));
        extra.insert(extra.end(), field->begin(), field->end());
    }
    const uint8_t data = 'x';
    const uint32_t dataCrc = uint32_t(crc32(0, &data, 1));
    const uint16_t flags = utf8Flag ? 0x0800 : 0;
    std::vector<uint8_t> zip;
    auto header = [&](bool central) {
        put32(zip, central ? 0x02014B50 : 0x04034B50);
        if (central) put16(zip, 20); // made by
        put16(zip, 20);              // needed
        put16(zip, flags);
        put16(zip, 0);    // stored
        put16(zip, 0);    // time
        put16(zip, 0x21); // date: 1980-01-01
        put32(zip, dataCrc);
        put32(zip, 1);
        put32(zip, 1);
        put16(zip, uint32_t(name.size()));
        put16(zip, uint32_t(extra.size()));
        if (central) {
            put16(zip, 0); // comment
            put16(zip, 0); // disk
            put16(zip, 0); // internal attributes
            put32(zip, 0); // external attributes
            put32(zip, 0); // local header's offset
        }
        zip.insert(zip.end(), name.begin(), name.end());
        zip.insert(zip.end(), extra.begin(), extra.end());
    };
    header(false);
    zip.push_back(data);
    const uint32_t centralAt = uint32_t(zip.size());
    header(true);
    const uint32_t centralSize = uint32_t(zip.size()) - centralAt;
    put32(zip, 0x06054B50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, centralSize);
    put32(zip, centralAt);
    put16(zip, 0);
    return zip;
}

bool isSeparator(uint32_t c) {
    return c == '\\' || c == '/';
}

uint32_t upperAscii(uint32_t c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// The devices of Windows: a component is one when its part before the first
// dot, trailing spaces dropped, is one of these in any case, COM and LPT
// with a digit 1-9 or a superscript one, two or three.
bool namesDevice(const std::vector<uint32_t>& component) {
    size_t stop = 0;
    while (stop < component.size() && component[stop] != '.')
        stop++;
    while (stop > 0 && component[stop - 1] == ' ')
        stop--;
    std::vector<uint32_t> base(component.begin(), component.begin() + long(stop));
    for (uint32_t& c : base)
        c = upperAscii(c);
    auto is = [&base](const char* name) {
        return base.size() == std::strlen(name) && std::equal(base.begin(), base.end(), name);
    };
    for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (is(name)) return true;
    if (base.size() == 4 && (std::equal(base.begin(), base.begin() + 3, "COM") ||
                             std::equal(base.begin(), base.begin() + 3, "LPT"))) {
        uint32_t digit = base[3];
        return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

// What is wrong with the path's part below the target folder, or "".
std::string faultBelow(const std::vector<uint32_t>& rest) {
    std::vector<uint32_t> component;
    for (size_t i = 0; i <= rest.size(); i++) {
        if (i < rest.size() && !isSeparator(rest[i])) {
            if (rest[i] == ':') return "a ':' below the target folder";
            component.push_back(rest[i]);
            continue;
        }
        // Windows drops trailing dots and spaces: ".. " and "..." lead up too.
        size_t dots = 0;
        bool onlyDots = true;
        for (uint32_t c : component) {
            dots += c == '.';
            onlyDots = onlyDots && (c == '.' || c == ' ');
        }
        if (onlyDots && dots >= 2) return "a parent folder component";
        if (namesDevice(component)) return "a device name";
        component.clear();
    }
    return "";
}

// The path's characters, as code points: UTF-8 (a wide call's), or the code
// page's bytes as Windows converts them; each byte for itself when the
// conversion fails, and when bytewise is asked for.
std::vector<uint32_t> charactersOf(const std::string& path, bool wide, bool bytewise) {
    std::vector<uint32_t> out;
    if (wide) {
        std::vector<uint16_t> units(path.size() + 1);
        int n = utf8ToWide(path.c_str(), units.data(), uint32_t(units.size()));
        if (n >= 0) {
            for (int i = 0; i < n; i++)
                out.push_back(units[size_t(i)]);
            return out;
        }
    } else if (!bytewise) {
        std::vector<WCHAR> units(path.size() + 1);
        int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), int(path.size()), units.data(),
                                    int(units.size()));
        if (n > 0 || path.empty()) {
            for (int i = 0; i < n; i++)
                out.push_back(units[size_t(i)]);
            return out;
        }
    }
    for (unsigned char c : path)
        out.push_back(c);
    return out;
}

// What is wrong with one created path, or "".
std::string faultOf(const std::string& path, bool wide, const std::string& target, bool bytewise) {
    std::vector<uint32_t> p = charactersOf(path, wide, bytewise);
    std::vector<uint32_t> t(target.begin(), target.end());
    while (t.size() > 2 && isSeparator(t.back()))
        t.pop_back();
    for (uint32_t& c : t)
        if (c == '/') c = '\\';
    // The target folder itself and the folders above it are made on the way.
    auto startsWith = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
    };
    if (startsWith(t, p) && (p.size() == t.size() || isSeparator(t[p.size()]))) return "";
    if (!startsWith(p, t) || p.size() <= t.size() + 1 || !isSeparator(p[t.size()]))
        return "not below the target folder";
    return faultBelow(std::vector<uint32_t>(p.begin() + long(t.size()) + 1, p.end()));
}

std::string scratchRoot() {
    static std::string root = host::freshFolder("names-fuzz");
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1024) return 0;
    const uint8_t choices = data[0];
    const size_t nameLength = std::min<size_t>(data[1], size - 2);
    const std::string name(reinterpret_cast<const char*>(data + 2), nameLength);
    const std::string field(reinterpret_cast<const char*>(data + 2 + nameLength),
                            size - 2 - nameLength);
    const std::string target = targetFolders[(choices >> 5) & 3];

    resetProcess();
    host::reset();
    const CodePage& page = codePageOf(choices);
    host::setCodePage(page.page, page.leadBytes);
    const fs::path root = scratchRoot();
    fs::remove_all(root);
    fs::create_directories(root / "SHARE");
    host::mapDrive('C', root.string());
    host::mapShare("\\\\SERVER\\SHARE", (root / "SHARE").string());
    writeBytes(root / "NAMES.ZIP", archiveOf(name, choices & choiceUnicodeField ? &field : nullptr,
                                             choices & choiceUtf8Flag));

    std::strcpy(testStartup.exePath, "C:\\NAMES.ZIP");
    testRun.archiveOffset = 0;
    dialogState.setup.totalUncompressed = 0;
    prepareStartedRecords();
    if (!(choices & choice9x)) lookUpWideCalls(&testRun.wide, 0x23F00206);
    std::strcpy(testRun.targetFolder, target.c_str());
    testRun.overwriteAll = 1;
    testRun.archiveFile = _lopen("C:\\NAMES.ZIP", OF_READ | OF_SHARE_DENY_WRITE);
    if (testRun.archiveFile == HFILE_ERROR) abort();
    runExtraction(&testRun, &dialogProgress, &dialogState);
    _lclose(testRun.archiveFile);
    testRun.archiveFile = 0;

    for (const host::Creation& made : host::creations()) {
        std::string fault = faultOf(made.path, made.wide, target, false);
        if (fault.empty() && !made.wide) fault = faultOf(made.path, false, target, true);
        if (!fault.empty()) {
            std::fprintf(stderr, "names_fuzz: %s: %s \"%s\"\n", fault.c_str(), made.call.c_str(),
                         made.path.c_str());
            abort();
        }
    }
    host::reset();
    return 0;
}
