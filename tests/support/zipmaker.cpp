/*
 * Builds shell commands for zipmaker.py and parses its listing back into entries. Descriptions,
 * paths and code pass through sh(), so JSON quotes and spaces arrive as one argument each.
 */
#include "tests/support/zipmaker.h"

#include "tests/support/command.h"

#include <cstdio>
#include <sstream>

// A constant, so that commands made while other files are initialised find it.
static const char zipmakerScript[] = TOLVEX_SOURCE_DIR "/tests/support/zipmaker.py";

std::string zipmakerCommand(const std::string& description) {
    return "python3 " + sh(zipmakerScript) + " " + sh(description);
}

std::string zipEditCommand(const std::string& archive, const std::string& code) {
    return "python3 " + sh(zipmakerScript) + " edit " + sh(archive) + " " + sh(code);
}

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
        // control characters below.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c; // UTF-8 stands as it is
        }
    }
    return out + "\"";
}

std::string jsonList(const std::vector<std::string>& names) {
    std::string out = "[";
    for (const std::string& name : names)
        out += (out.size() > 1 ? ", " : "") + jsonText(name);
    return out + "]";
}

static std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::vector<ListedEntry> zipfileListing(const std::filesystem::path& archive) {
    RunResult r = run("python3 " + sh(zipmakerScript) + " list " + sh(archive.string()));
    std::vector<ListedEntry> entries;
    if (r.exitCode != 0) return entries;
    std::istringstream lines(r.output);
    std::string hex;
    ListedEntry e{};
    // Each entry is nine fields parted by white space, the name in hexadecimal so that spaces in
    // it cannot split it. Reading ends at the first record that does not parse.
    while (lines >> hex >> e.method >> e.flags >> e.date[0] >> e.date[1] >> e.date[2] >>
           e.date[3] >> e.date[4] >> e.date[5]) {
        // An empty name comes as "-", because an empty field would be skipped and shift all those
        // after it.
        e.name = hex == "-" ? "" : fromHex(hex);
        entries.push_back(e);
    }
    return entries;
}
