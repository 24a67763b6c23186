// How a multi-disk set lays out the archive: the stream of the set (the
// spanning signature, then the archive's records moved up to the front) with
// the ranges a part end must not cut, and disk 1's self-extractor that
// carries the stream's start. Shared by the set's making and its planning.
#pragma once

#include "builder/build_error.h"

#include <vector>

// Where the records of an archive that writeZip wrote lie: the set keeps its
// bytes and only moves offsets, so this is all it needs to know of it.
struct ZipEntryInfo {
    uint32_t localHeader;   // offset in the archive
    uint32_t centralHeader; // offset in the archive
    uint32_t centralEnd;    // after the central header's comment
    uint16_t bitFlags;
    uint32_t compressedSize;
};

struct ZipLayout {
    uint32_t start = 0; // first local header (or the central directory when empty)
    uint32_t centralStart = 0;
    uint32_t endRecord = 0; // end of central directory record
    uint32_t end = 0;       // just after the end record's comment
    uint64_t totalUncompressed = 0;
    std::vector<ZipEntryInfo> entries; // central directory order
};

// The stream and the ranges in it that a part end must not cut.
struct SetStream {
    ZipLayout layout;
    Bytes bytes;
    std::vector<std::pair<uint32_t, uint32_t>> records; // [start, end), in order
    uint32_t endRecord = 0;                             // where the end record starts
};

SetStream setStream(ByteView zip);

// The stream position of an offset of the input archive.
uint32_t streamAt(const ZipLayout& z, uint64_t inputOffset);

// Where the first part begins in disk 1's self-extractor, and how large that
// file is without a part in it.
struct ExeLayout {
    uint32_t fileAlignment;
    uint32_t payloadOffset; // where the payload section starts
    uint32_t archiveOffset; // the stream's first byte (with .EXE parts)
    uint64_t bareSize;      // the file with the text header only (with .ZIP parts)
};

ExeLayout exeLayout(ByteView stub, const Bytes& text);
