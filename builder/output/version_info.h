// The version information Windows shows in a file's properties: the
// VERSIONINFO resource, made from KEY=VALUE strings and read back from one.
//
// The resource is a tree of blocks, each starting on a 4-byte boundary from
// the resource's start; texts are UTF-16 with a terminator:
//
//   block:   u16 length (this block and its children, without the padding
//                after the last of them)
//            u16 valueLength (strings: in UTF-16 units with the terminator;
//                else in bytes)
//            u16 type (1 text, 0 binary)
//            key, padding to 4, value, padding to 4, children
//
//   "VS_VERSION_INFO"  value: the fixed part (below)
//     "StringFileInfo"
//       "LLLLCCCC"       language and code page in hexadecimal
//         "ProductName"  value: the text, and so on for every string given
//     "VarFileInfo"
//       "Translation"    value: u16 language, u16 code page
//
//   fixed part (52 bytes): u32 signature 0xFEEF04BD, u32 structure version
//   0x00010000, u32 file version high and low, u32 product version high and
//   low (each half two 16-bit numbers: 1.2.3.4 is 0x00010002, 0x00030004),
//   u32 flags mask, u32 flags, u32 operating system, u32 file type,
//   u32 subtype, u32 date high and low.
#pragma once

#include "builder/common/build_error.h"
#include "builder/common/bytes.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

struct VersionInfo {
    // The strings in the order given, UTF-8; each key once.
    std::vector<std::pair<std::string, std::string>> strings;
    std::array<uint16_t, 4> fileVersion{};    // from FileVersion
    std::array<uint16_t, 4> productVersion{}; // from ProductVersion
    uint16_t language = 0;                    // the string table's and the resource's
    uint16_t codePage = 0;
};

// The keys --version-info takes, as one line for messages.
std::string versionInfoKeys();

// Takes one KEY=VALUE of --version-info into info; throws, saying what is
// wrong, for an unknown key, a key given twice, an empty value, a value that
// is not UTF-8, and a FileVersion or ProductVersion not of the 1.2.3.4 form.
void addVersionString(VersionInfo& info, const std::string& keyValue);

// The language and code page the strings are recorded in: the language of
// the ANSI code page given (0: none) where one language has it, else neutral
// with that code page; neutral Unicode (0, 1200) without one.
void setVersionLanguage(VersionInfo& info, unsigned ansiCodePage);

// The VERSIONINFO resource of info; throws when it would not fit the block
// lengths (64 KiB).
Bytes makeVersionResource(const VersionInfo& info);

// The strings, numbers and translation of a VERSIONINFO resource; throws
// when it is malformed. Of several string tables the first is read.
VersionInfo readVersionResource(ByteView resource);

// 1.2.3.4 for the four numbers.
std::string versionText(const std::array<uint16_t, 4>& version);
