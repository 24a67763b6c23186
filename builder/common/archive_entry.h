// One entry of the archive the builder writes, whatever it came from: a file
// or folder on disk (data still to be read and compressed) or an entry of an
// input ZIP (its compressed data kept as it is).
#pragma once

#include "builder/common/bytes.h"
#include "builder/common/spill_file.h"

#include <string>

struct ArchiveEntry {
    std::string name;      // as stored: in the stub's code page, '/' separators
    std::string shownName; // for messages: the name as the user knows it (UTF-8)
    uint16_t versionMadeBy = 0;
    // entryFlagEncrypted, and entryFlagDescriptor only together with it; for
    // an entry still to be recompressed, its method's option bits
    uint16_t bitFlags = 0;
    bool utf8Name = false; // name is UTF-8 and not ASCII: written with bit 11
    uint16_t method = 0;
    uint16_t modTime = 0;
    uint16_t modDate = 0;
    uint32_t crc32 = 0;
    uint32_t uncompressedSize = 0;
    uint32_t externalAttributes = 0;
    Bytes data;             // the bytes after the local header: compressed, maybe encrypted
    std::string sourcePath; // a file still to be read and compressed into data; empty when done
    // Data too big to keep in memory lies in a spill file instead (data is
    // empty then).
    SpilledData spilled;
};

// The size of the entry's data, in memory or spilled.
inline uint64_t dataSize(const ArchiveEntry& e) {
    return e.spilled.file ? e.spilled.size : e.data.size();
}

inline bool isFolderEntry(const ArchiveEntry& e) {
    return !e.name.empty() && e.name.back() == '/';
}
