/*
 * Converts names and texts between UTF-8 and the encoding stored in an archive, and prepares them
 * for messages. convert, a wrapper around iconv, does the work for both directions. Towards the
 * archive the functions are strict and throw, naming the character at fault; back from it,
 * fromCodePage and fromUtf16 put '?' where bytes cannot be converted. Whether text is valid UTF-8
 * is tested by converting it to UTF-16LE and dropping the result. checkEntryName judges the stored
 * bytes, so it belongs after storedEntryName.
 */
#include "builder/input/names.h"

#include "format/entry_names.h"
#include "format/zip_records.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr unsigned codePages[] = {874,  932,  936,  949,  950,  1250, 1251,
                                  1252, 1253, 1254, 1255, 1256, 1257, 1258};

// The iconv name of a Windows code page.
std::string iconvName(unsigned codePage) {
    return "CP" + std::to_string(codePage);
}

// Text from one encoding in another; false when some character cannot be
// converted (or the text is not valid in its encoding).
bool convert(const char* to, const std::string& text, std::string& out,
             const char* from = "UTF-8") {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) throw BuildError(std::string("this system's iconv does not know ") + to);
    // Four bytes out for each byte in leaves room to spare: an ASCII character takes two in
    // UTF-16LE, and a single code page byte at most three in UTF-8.
    out.assign(text.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* next = out.data();
    size_t room = out.size();
    bool ok = iconv(cd, &in, &inLeft, &next, &room) != size_t(-1);
    iconv_close(cd);
    // room is what iconv left unused. After a failure out keeps the part converted before the bad
    // spot, which fromUtf16 makes use of.
    out.resize(out.size() - room);
    return ok;
}

// The length in bytes of the UTF-8 character at `at`: its lead byte and the
// continuation bytes after it.
size_t characterLength(const std::string& utf8, size_t at) {
    size_t length = 1;
    while (at + length < utf8.size() && (uint8_t(utf8[at + length]) & 0xC0) == 0x80)
        length++;
    return length;
}

// The code point of one valid UTF-8 character.
uint32_t codePointOf(const std::string& character) {
    uint8_t lead = uint8_t(character[0]);
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. E2 82 AC gives 2, then 0x82, then 0x20AC.
    uint32_t value = character.size() == 1 ? lead : lead & (0x7F >> character.size());
    for (size_t i = 1; i < character.size(); i++)
        value = value << 6 | (uint8_t(character[i]) & 0x3F);
    return value;
}

} // namespace

bool isSupportedCodePage(unsigned codePage) {
    return std::find(std::begin(codePages), std::end(codePages), codePage) != std::end(codePages);
}

std::string supportedCodePages() {
    std::string out;
    for (unsigned c : codePages)
        out += (out.empty() ? "" : ", ") + std::to_string(c);
    return out;
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
}

bool isUtf8(const std::string& text) {
    std::string out;
    return convert("UTF-16LE", text, out);
}

std::string toCodePage(const std::string& utf8, unsigned codePage, const std::string& what) {
    if (isAscii(utf8)) return utf8;
    std::string out;
    // Tested first, so that a later failure can only mean a character the code page lacks, and the
    // search below can count on well-formed characters.
    if (!convert("UTF-16LE", utf8, out))
        throw BuildError(what + " is not valid UTF-8; give texts and names in UTF-8");
    if (convert(iconvName(codePage).c_str(), utf8, out)) return out;
    // Name the first character that has no form, so the user knows what to change.
    for (size_t at = 0; at < utf8.size();) {
        size_t length = characterLength(utf8, at);
        std::string character = utf8.substr(at, length), bytes;
        if (!convert(iconvName(codePage).c_str(), character, bytes)) {
            char codePoint[16];
            std::snprintf(codePoint, sizeof codePoint, "U+%04X", unsigned(codePointOf(character)));
            throw BuildError(what + " has the character \"" + character + "\" (" + codePoint +
                             "), which has no form in code page " + std::to_string(codePage) +
                             " (choose another with --codepage)");
        }
        at += length;
    }
    // Reached only when each character converts by itself but the whole text did not.
    throw BuildError(what + " has a character with no form in code page " +
                     std::to_string(codePage) + " (choose another with --codepage)");
}

std::string nameToCodePage(const std::string& utf8, unsigned codePage, const std::string& what) {
    std::string out = toCodePage(utf8, codePage, what);
    if (out == utf8) return out; // ASCII: every byte stands for itself
    // The extractor takes every '\' byte of a name for a separator, also the
    // second byte of a double-byte character (Shift-JIS, GBK, Big5 have some):
    // such a name would be cut into a folder and a file.
    for (size_t at = 0; at < utf8.size();) {
        size_t length = characterLength(utf8, at);
        std::string character = utf8.substr(at, length), bytes;
        // In code page 932, U+8868 has the bytes 95 5C, and 5C is the backslash. A real '\' is one
        // byte long and is not refused here.
        if (convert(iconvName(codePage).c_str(), character, bytes) && bytes.size() == 2 &&
            bytes[1] == '\\')
            throw BuildError(what + " has the character \"" + character +
                             "\", whose form in code page " + std::to_string(codePage) +
                             " ends in a backslash byte: the extractor would split the name "
                             "there (rename it, or choose another --codepage)");
        at += length;
    }
    return out;
}

std::string fromCodePage(const std::string& bytes, unsigned codePage) {
    std::string out;
    if (convert("UTF-8", bytes, out, iconvName(codePage).c_str())) return out;
    // Once one byte fails, the partial result is dropped and every byte from 0x80 up becomes '?',
    // so a double-byte character may show as two.
    out.clear();
    for (char c : bytes)
        out += uint8_t(c) < 0x80 ? c : '?';
    return out;
}

std::string storedEntryName(const std::string& utf8, unsigned nameCodePage, const std::string& what,
                            bool& isUtf8) {
    isUtf8 = false;
    if (nameCodePage != utf8Names) return nameToCodePage(utf8, nameCodePage, what);
    // The parameter isUtf8 hides the function of that name here, so the test is made with convert
    // itself.
    std::string check;
    if (!convert("UTF-16LE", utf8, check))
        throw BuildError(what + " is not valid UTF-8; give names in UTF-8");
    // An ASCII name reads the same in either encoding and is left unmarked.
    isUtf8 = std::any_of(utf8.begin(), utf8.end(), [](char c) { return uint8_t(c) >= 0x80; });
    return utf8;
}

std::string shownEntryName(const std::string& stored, bool utf8, unsigned codePage) {
    return utf8 ? stored : fromCodePage(stored, codePage);
}

void checkEntryName(const std::string& name, const std::string& shownName) {
    // The '::' is needed: the variable being declared already hides the function quoted.
    std::string quoted = ::quoted(shownName);
    if (name.empty()) throw BuildError("an entry has an empty name");
    // Counts stored bytes, not characters, so the same name may fit in one code page and be too
    // long in UTF-8.
    if (name.size() > maxEntryNameLength)
        throw BuildError("entry " + quoted + " has a name of " + std::to_string(name.size()) +
                         " bytes; the extractor allows at most " +
                         std::to_string(maxEntryNameLength));
    if (isUnsafeEntryName(name.c_str(), uint32_t(name.size())))
        throw BuildError("entry " + quoted +
                         " has a name the extractor refuses as unsafe (a \"..\" step, a "
                         "drive or colon, a device name such as CON, or a leading \"//\")");
}

std::string quoted(const std::string& name) {
    // Appended to: gcc 12 takes "\"" + a string for an overlapping copy.
    std::string out(1, '"');
    out += printable(name);
    out += '"';
    return out;
}

std::string printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        uint8_t byte = uint8_t(c);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable; a newline becomes
        // \x0A. A backslash is not doubled, so the result is for display and cannot be turned
        // back.
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

std::string fromUtf16(const std::u16string& text) {
    std::string out;
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    // A lone surrogate, for one, makes the conversion fail; the text before it is kept and ends in
    // '?'.
    return convert("UTF-8", bytes, out, "UTF-16LE") ? out : out + "?";
}
