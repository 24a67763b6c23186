#include "builder/output/version_info.h"

#include "base/utf8.h"
#include "builder/input/names.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* knownKeys[] = {"ProductName",      "CompanyName",    "FileDescription",
                                     "FileVersion",      "ProductVersion", "LegalCopyright",
                                     "OriginalFilename", "Comments"};

constexpr uint32_t fixedSignature = 0xFEEF04BD;
constexpr uint32_t fixedStructureVersion = 0x00010000;
constexpr uint32_t fixedFlagsMask = 0x3F; // VS_FFI_FILEFLAGSMASK
constexpr uint32_t osWindows32 = 0x4;     // VOS__WINDOWS32: Windows 95 and NT alike
constexpr uint32_t fileTypeApplication = 0x1;
constexpr uint32_t fixedSize = 52;
constexpr uint16_t typeBinary = 0, typeText = 1;
constexpr uint16_t unicodeCodePage = 1200;
constexpr size_t maxBlockLength = 0xFFFF;

// The language of each ANSI code page that one language has to itself.
struct CodePageLanguage {
    unsigned codePage;
    uint16_t language;
};
constexpr CodePageLanguage codePageLanguages[] = {
    {874, 0x041E},  // Thai
    {932, 0x0411},  // Japanese
    {936, 0x0804},  // Chinese (PRC)
    {949, 0x0412},  // Korean
    {950, 0x0404},  // Chinese (Taiwan)
    {1251, 0x0419}, // Russian
    {1253, 0x0408}, // Greek
    {1254, 0x041F}, // Turkish
    {1255, 0x040D}, // Hebrew
    {1256, 0x0401}, // Arabic (Saudi Arabia)
    {1258, 0x042A}, // Vietnamese
};

std::u16string utf16(const std::string& utf8, const std::string& what) {
    std::u16string out(utf8.size() + 1, u'\0');
    if (utf8.find('\0') != std::string::npos ||
        utf8ToWide(utf8.c_str(), reinterpret_cast<uint16_t*>(out.data()), uint32_t(out.size())) < 0)
        throw BuildError(what + " is not UTF-8 text");
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
}

bool parseVersion(const std::string& text, std::array<uint16_t, 4>& version) {
    size_t at = 0;
    for (size_t part = 0; part < 4; part++) {
        size_t end = part < 3 ? text.find('.', at) : text.size();
        if (end == std::string::npos || end == at || end - at > 5) return false;
        uint32_t value = 0;
        for (size_t i = at; i < end; i++) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + uint32_t(text[i] - '0');
        }
        if (value > 0xFFFF) return false;
        version[part] = uint16_t(value);
        at = end + 1;
    }
    return true;
}

void pad4(Bytes& out) {
    out.resize(alignUp(out.size(), 4), 0);
}

void putUtf16(Bytes& out, std::u16string_view text) {
    ByteWriter w = appendingTo(out);
    for (char16_t c : text)
        putU16(w, c);
    putU16(w, 0);
}

// One block: its header, key and value, then its children, each on a 4-byte
// boundary (the block itself starts on one).
Bytes block(std::u16string_view key, uint16_t type, ByteView value, uint16_t valueLength,
            const std::vector<Bytes>& children) {
    Bytes out(6, 0);
    putUtf16(out, key);
    pad4(out);
    out.insert(out.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        pad4(out);
        out.insert(out.end(), child.begin(), child.end());
    }
    if (out.size() > maxBlockLength)
        throw BuildError("the version information is longer than its 64 KiB");
    setU16(out, 0, uint16_t(out.size()));
    setU16(out, 2, valueLength);
    setU16(out, 4, type);
    return out;
}

uint32_t high(const std::array<uint16_t, 4>& v) {
    return uint32_t(v[0]) << 16 | v[1];
}
uint32_t low(const std::array<uint16_t, 4>& v) {
    return uint32_t(v[2]) << 16 | v[3];
}

// A block as read: its key, value bytes and children's range.
struct Block {
    std::u16string key;
    ByteView value;
    uint16_t valueLength, type;
    uint64_t childrenAt, end; // offsets in the resource
};

[[noreturn]] void malformed(const std::string& why) {
    throw BuildError("the version information is malformed: " + why);
}

Block readBlock(ByteView resource, uint64_t at, uint64_t limit, bool textValue) {
    ByteReader r{resource, at};
    Block b{};
    uint16_t length = takeU16(r);
    b.valueLength = takeU16(r);
    b.type = takeU16(r);
    if (r.overrun || length < 6 || at + length > limit) malformed("a block runs past its parent");
    b.end = at + length;
    for (;;) {
        uint16_t c = takeU16(r);
        if (r.overrun || r.at > b.end) malformed("a key has no end");
        if (c == 0) break;
        b.key += char16_t(c);
    }
    uint64_t valueAt = alignUp(r.at, 4);
    uint64_t valueBytes = textValue ? uint64_t(b.valueLength) * 2 : b.valueLength;
    if (valueAt + valueBytes > b.end) {
        // Some writers count a text value in bytes; none is past the block.
        if (!textValue || valueAt > b.end) malformed("a value runs past its block");
        valueBytes = b.end - valueAt;
    }
    b.value = resource.subspan(valueAt, valueBytes);
    b.childrenAt = alignUp(valueAt + valueBytes, 4);
    return b;
}

std::u16string textOf(ByteView value) {
    std::u16string text;
    for (size_t i = 0; i + 1 < value.size(); i += 2) {
        char16_t c = char16_t(value[i] | value[i + 1] << 8);
        if (c == 0) break;
        text += c;
    }
    return text;
}

// The children of b, each read by take.
template <typename Take> void eachChild(const Block& b, Take take) {
    for (uint64_t at = b.childrenAt; at + 6 <= b.end; at = alignUp(at, 4)) {
        uint64_t next = take(at, b.end);
        if (next <= at) malformed("a block of no length");
        at = next;
    }
}

} // namespace

std::string versionInfoKeys() {
    std::string keys;
    for (const char* key : knownKeys)
        keys += std::string(keys.empty() ? "" : ", ") + key;
    return keys;
}

void addVersionString(VersionInfo& info, const std::string& keyValue) {
    size_t equals = keyValue.find('=');
    if (equals == std::string::npos)
        throw BuildError("--version-info wants KEY=VALUE, not \"" + keyValue + "\"");
    std::string key = keyValue.substr(0, equals), value = keyValue.substr(equals + 1);
    if (std::find(std::begin(knownKeys), std::end(knownKeys), key) == std::end(knownKeys))
        throw BuildError("--version-info: unknown key \"" + key + "\"; the keys are " +
                         versionInfoKeys());
    for (const auto& given : info.strings)
        if (given.first == key) throw BuildError("--version-info: " + key + " is given twice");
    if (value.empty()) throw BuildError("--version-info: " + key + " has an empty value");
    utf16(value, "--version-info: the value of " + key);
    if (key == "FileVersion" && !parseVersion(value, info.fileVersion))
        throw BuildError("--version-info: FileVersion wants four numbers of 0-65535 such as "
                         "1.2.3.4, not \"" +
                         value + "\"");
    if (key == "ProductVersion" && !parseVersion(value, info.productVersion))
        throw BuildError("--version-info: ProductVersion wants four numbers of 0-65535 such as "
                         "1.2.3.4, not \"" +
                         value + "\"");
    info.strings.emplace_back(key, value);
}

void setVersionLanguage(VersionInfo& info, unsigned ansiCodePage) {
    info.language = 0;
    info.codePage = ansiCodePage ? uint16_t(ansiCodePage) : unicodeCodePage;
    for (const CodePageLanguage& c : codePageLanguages)
        if (c.codePage == ansiCodePage) info.language = c.language;
}

Bytes makeVersionResource(const VersionInfo& info) {
    Bytes fixed;
    ByteWriter w = appendingTo(fixed);
    for (uint32_t field :
         {fixedSignature, fixedStructureVersion, high(info.fileVersion), low(info.fileVersion),
          high(info.productVersion), low(info.productVersion), fixedFlagsMask, 0u, osWindows32,
          fileTypeApplication, 0u, 0u, 0u})
        putU32(w, field);

    std::vector<Bytes> strings;
    for (const auto& [key, value] : info.strings) {
        std::u16string text = utf16(value, key);
        Bytes bytes;
        putUtf16(bytes, text);
        if (text.size() + 1 > maxBlockLength)
            throw BuildError("--version-info: the value of " + key + " is too long");
        strings.push_back(block(utf16(key, key), typeText, bytes, uint16_t(text.size() + 1), {}));
    }
    char table[9];
    std::snprintf(table, sizeof table, "%04X%04X", info.language, info.codePage);
    Bytes stringTable = block(utf16(table, "the table"), typeText, {}, 0, strings);
    Bytes stringFileInfo = block(u"StringFileInfo", typeText, {}, 0, {stringTable});

    Bytes translation;
    ByteWriter t = appendingTo(translation);
    putU16(t, info.language);
    putU16(t, info.codePage);
    Bytes var = block(u"Translation", typeBinary, translation, 4, {});
    Bytes varFileInfo = block(u"VarFileInfo", typeText, {}, 0, {var});

    return block(u"VS_VERSION_INFO", typeBinary, fixed, fixedSize, {stringFileInfo, varFileInfo});
}

VersionInfo readVersionResource(ByteView resource) {
    VersionInfo info;
    Block root = readBlock(resource, 0, resource.size(), false);
    if (root.key != u"VS_VERSION_INFO") malformed("it does not start with VS_VERSION_INFO");
    if (root.value.size() >= fixedSize && fieldU32(root.value, 0) == fixedSignature) {
        auto split = [](uint32_t hi, uint32_t lo) {
            return std::array<uint16_t, 4>{uint16_t(hi >> 16), uint16_t(hi), uint16_t(lo >> 16),
                                           uint16_t(lo)};
        };
        info.fileVersion = split(fieldU32(root.value, 8), fieldU32(root.value, 12));
        info.productVersion = split(fieldU32(root.value, 16), fieldU32(root.value, 20));
    }
    bool tableRead = false;
    eachChild(root, [&](uint64_t at, uint64_t end) {
        Block part = readBlock(resource, at, end, false);
        if (part.key == u"StringFileInfo") {
            eachChild(part, [&](uint64_t tableAt, uint64_t partEnd) {
                Block table = readBlock(resource, tableAt, partEnd, false);
                if (!tableRead)
                    eachChild(table, [&](uint64_t stringAt, uint64_t tableEnd) {
                        Block string = readBlock(resource, stringAt, tableEnd, true);
                        info.strings.emplace_back(fromUtf16(string.key),
                                                  fromUtf16(textOf(string.value)));
                        return string.end;
                    });
                tableRead = true;
                return table.end;
            });
        } else if (part.key == u"VarFileInfo") {
            eachChild(part, [&](uint64_t varAt, uint64_t partEnd) {
                Block var = readBlock(resource, varAt, partEnd, false);
                if (var.key == u"Translation" && var.value.size() >= 4) {
                    info.language = fieldU16(var.value, 0);
                    info.codePage = fieldU16(var.value, 2);
                }
                return var.end;
            });
        }
        return part.end;
    });
    return info;
}

std::string versionText(const std::array<uint16_t, 4>& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}
