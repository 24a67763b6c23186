// Reading a ZIP archive the way the stub will walk it, and moving it to a new
// place in a file.
//
// The stub reads the archive strictly front to back from its first local
// header and takes sizes and CRC from the local headers, so parseZip accepts
// only archives whose local headers, central directory and end record follow
// each other without gaps, and whose local headers carry the true values.
// Leading bytes (an SFX stub, junk) are found by the offset arithmetic
// cdStart = endRecord - cdSize and left behind; trailing bytes after the end
// record's comment are left behind too.
#pragma once

#include "builder/build_error.h"

#include <string>

struct ZipEntryInfo {
    std::string name;
    uint32_t localHeader;   // offset in the input
    uint32_t centralHeader; // offset in the input
    uint16_t bitFlags;
    uint16_t method;
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
};

struct ZipLayout {
    uint32_t start; // first local header (or the central directory when empty)
    uint32_t centralStart;
    uint32_t centralSize;
    uint32_t endRecord; // end of central directory record
    uint32_t end;       // just after the end record's comment
    uint64_t totalUncompressed;
    std::vector<ZipEntryInfo> entries; // central directory order
};

// Parses and checks an archive; throws BuildError saying what the stub could not read.
ZipLayout parseZip(ByteView zip);

// The bytes [start, end) of zip with every offset in the central directory and
// end record changed so that they count from a file in which this copy begins
// at newStart.
Bytes relocateZip(ByteView zip, const ZipLayout& layout, uint32_t newStart);
