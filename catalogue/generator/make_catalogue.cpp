// make_catalogue: the build-time generator of the compiled-in catalogue data.
//
//   make_catalogue <messages.txt> <output.cpp>
//
// Reads the message texts (messages.txt) and takes the two dialog templates
// from dialogs.h, lays out the decoded catalogue (messages 0 to 51, each
// NUL-terminated, back to back, then the main dialog template at the offset of
// catalogueMainDialog) and the password dialog template, compresses both as raw DEFLATE
// streams with libdeflate at its strongest level, and writes a C++ source with
// the offset table and the two streams. It checks every size the program
// relies on and fails the build when one does not hold.
#include "../catalogue.h"
#include "../dialogs.h"
#include "../../format/byte_cursor.h"

#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "make_catalogue: %s\n", why.c_str());
    std::exit(1);
}

void require(bool condition, const std::string& why) {
    if (!condition) fail(why);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One text of messages.txt with its escapes resolved.
std::string unescape(const std::string& text, int lineNumber) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        require(i + 1 < text.size(), "line " + std::to_string(lineNumber) + ": lone backslash");
        char e = text[++i];
        if (e == 'n') {
            out += '\n';
        } else if (e == '"' || e == '\\') {
            out += e;
        } else if (e == 'x' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
                   hexDigit(text[i + 2]) >= 0) {
            out += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            fail("line " + std::to_string(lineNumber) + ": unknown escape \\" + e);
        }
        require(out.back() != '\0', "line " + std::to_string(lineNumber) + ": NUL in a text");
    }
    return out;
}

std::vector<std::string> readMessages(const char* path) {
    std::ifstream in(path);
    require(bool(in), std::string("cannot read ") + path);
    std::vector<std::string> messages;
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); lineNumber++) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
            digits++;
        require(digits > 0, "line " + std::to_string(lineNumber) + ": no entry number");
        int number = std::stoi(line.substr(0, digits));
        require(number == int(messages.size()),
                "line " + std::to_string(lineNumber) + ": expected entry " +
                    std::to_string(messages.size()) + ", found " + std::to_string(number));
        std::string text;
        if (digits < line.size()) {
            require(line[digits] == ' ',
                    "line " + std::to_string(lineNumber) + ": a space must follow the number");
            text = line.substr(digits + 1);
        }
        messages.push_back(unescape(text, lineNumber));
    }
    require(messages.size() == size_t(catalogueMainDialog),
            "messages.txt must hold entries 0 to " + std::to_string(catalogueMainDialog - 1));
    return messages;
}

// --- DLGTEMPLATE layout ---

// A UTF-16 text with its terminator; the templates' texts are ASCII.
void putWideText(ByteWriter& w, const char* text) {
    for (const char* p = text; *p; p++) {
        require(static_cast<unsigned char>(*p) < 0x80, std::string("non-ASCII in \"") + text + '"');
        putU16(w, static_cast<unsigned char>(*p));
    }
    putU16(w, 0);
}

void alignToDword(ByteWriter& w) {
    while (w.at % 4)
        putU8(w, 0);
}

Bytes layOutDialog(const dialogs::DialogLayout& d, const char* name) {
    require(d.style & dialogs::DS_SETFONT, std::string(name) + ": the font needs DS_SETFONT");
    Bytes out;
    ByteWriter w = appendingTo(out);
    putU32(w, d.style);
    putU32(w, 0); // extended style
    putU16(w, d.controlCount);
    putU16(w, uint16_t(d.x));
    putU16(w, uint16_t(d.y));
    putU16(w, uint16_t(d.cx));
    putU16(w, uint16_t(d.cy));
    putU16(w, 0); // no menu
    putU16(w, 0); // the default dialog class
    putWideText(w, d.title);
    putU16(w, d.pointSize);
    putWideText(w, d.face);
    for (uint16_t i = 0; i < d.controlCount; i++) {
        const dialogs::ControlLayout& c = d.controls[i];
        alignToDword(w);
        putU32(w, c.style);
        putU32(w, 0); // extended style
        putU16(w, uint16_t(c.x));
        putU16(w, uint16_t(c.y));
        putU16(w, uint16_t(c.cx));
        putU16(w, uint16_t(c.cy));
        putU16(w, c.id);
        if (c.controlClass == dialogs::named) {
            putWideText(w, c.className);
        } else {
            putU16(w, 0xFFFF);
            putU16(w, c.controlClass);
        }
        putWideText(w, c.text);
        putU16(w, 0); // no creation data
    }
    require(out.size() == d.templateSize, std::string(name) + " template is " +
                                              std::to_string(out.size()) + " bytes, expected " +
                                              std::to_string(d.templateSize));
    out.resize(out.size() + d.zeroTail, 0);
    return out;
}

// --- compression and output ---

Bytes deflateRaw(const Bytes& data) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
    require(compressor != nullptr, "libdeflate: no compressor");
    Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
    size_t n =
        libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    require(n > 0, "libdeflate: compression failed");
    out.resize(n);
    return out;
}

void writeArray(std::ostream& out, const char* name, const Bytes& bytes) {
    out << "const uint8_t " << name << "[" << bytes.size() << "] = {";
    for (size_t i = 0; i < bytes.size(); i++)
        out << (i % 16 ? " " : "\n    ") << unsigned(bytes[i]) << ",";
    out << "\n};\nconst uint32_t " << name << "Length = " << bytes.size() << ";\n\n";
}

// Puts the build's own values in place of @EDITION@ and @BUILD@ (the About
// text names the edition and the build number of the program it is part of).
void fillBuildFields(std::vector<std::string>& messages, const std::string& edition,
                     const std::string& build) {
    for (std::string& text : messages)
        for (auto [field, value] :
             {std::pair<std::string, std::string>{"@EDITION@", edition}, {"@BUILD@", build}})
            for (size_t at; (at = text.find(field)) != std::string::npos;)
                text.replace(at, field.size(), value);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        fail("usage: make_catalogue <messages.txt> <output.cpp> <edition> <build number>");
    std::vector<std::string> messages = readMessages(argv[1]);
    fillBuildFields(messages, argv[3], argv[4]);

    Bytes catalogue;
    uint32_t offsets[catalogueEntryCount];
    for (size_t n = 0; n < messages.size(); n++) {
        offsets[n] = uint32_t(catalogue.size());
        catalogue.insert(catalogue.end(), messages[n].begin(), messages[n].end());
        catalogue.push_back(0);
    }
    offsets[catalogueMainDialog] = uint32_t(catalogue.size());
    Bytes mainTemplate = layOutDialog(dialogs::mainDialog, "main dialog");
    catalogue.insert(catalogue.end(), mainTemplate.begin(), mainTemplate.end());
    Bytes passwordTemplate = layOutDialog(dialogs::passwordDialog, "password dialog");

    // The decoded catalogue must leave the two sentinel bytes of its block
    // untouched, and the 1024-byte copy the main dialog is started from must
    // stay inside the zero-filled part of the block.
    require(catalogue.size() <= catalogueSentinelAt,
            "the decoded catalogue (" + std::to_string(catalogue.size()) +
                " bytes) reaches the sentinels of its " + std::to_string(catalogueBlockSize) +
                "-byte block");
    require(offsets[catalogueMainDialog] + mainTemplateCopySize <= catalogueSentinelAt,
            "the 1024-byte copy of the main dialog template runs into the sentinels");
    require(passwordTemplate.size() <= passwordTemplateBlockSize,
            "the password dialog template does not fit its block");

    Bytes catalogueDeflated = deflateRaw(catalogue);
    Bytes passwordDeflated = deflateRaw(passwordTemplate);

    std::ostringstream out;
    out << "// generated by make_catalogue (catalogue/generator) from messages.txt and\n"
           "// dialogs.h; do not edit.\n"
           "//\n"
           "// The decoded catalogue is "
        << catalogue.size() << " bytes (the messages " << offsets[catalogueMainDialog]
        << ", the main dialog template " << mainTemplate.size()
        << ");\n// the password dialog template is " << passwordTemplate.size()
        << " bytes.\n"
           "#include \"catalogue/catalogue.h\"\n\n"
           "const uint16_t catalogueOffsets[catalogueEntryCount] = {";
    for (int n = 0; n < catalogueEntryCount; n++)
        out << (n % 8 ? " " : "\n    ") << offsets[n] << ",";
    out << "\n};\n\n";
    writeArray(out, "catalogueStream", catalogueDeflated);
    writeArray(out, "passwordTemplateStream", passwordDeflated);

    std::string text = out.str();
    // Leave an unchanged file alone, so nothing that depends on it rebuilds.
    {
        std::ifstream old(argv[2], std::ios::binary);
        std::stringstream current;
        current << old.rdbuf();
        if (old && current.str() == text) return 0;
    }
    // Two builds may run the generator at once: each writes its own file and
    // renames it into place, so a reader never sees half a file.
    std::string temporary = std::string(argv[2]) + ".tmp" + std::to_string(getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        require(bool(file.flush()), "cannot write " + temporary);
    }
    require(std::rename(temporary.c_str(), argv[2]) == 0, std::string("cannot write ") + argv[2]);
    return 0;
}
