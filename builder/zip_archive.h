// Reading a ZIP archive from any producer into entries, and writing entries
// as a ZIP archive the stub can walk.
//
// The stub reads the archive strictly front to back from its first local
// header and takes sizes and CRC from the local headers. Input archives need
// not be laid out that way: readZip takes each entry's compressed data from
// where the central directory says it is, and writeZip lays the entries out
// again with the true values in every local header, no data descriptors
// (except where the encryption check byte depends on one), no extra fields,
// nothing in front or between. Leading bytes (an earlier stub, junk) are found
// by the offset arithmetic centralStart = endRecord - centralSize and left
// behind.
#pragma once

#include "builder/archive_entry.h"

#include <vector>

struct ZipContents {
    std::vector<ArchiveEntry> entries; // in the order of their data in the input
    std::string comment;               // the end record's comment
};

// Reads an archive; names flagged UTF-8 (or with Info-ZIP's UTF-8 path field)
// are converted to codePage, others kept as they are. Throws BuildError naming
// the entry and the reason for whatever the stub could not extract. With
// recompress, entries of other compression methods are kept for
// compressEntries to decode and deflate again (needsRecompressing).
ZipContents readZip(ByteView zip, unsigned codePage, bool recompress = false);

// The archive of these entries as it stands in a file at offset base: every
// offset in the central directory and end record counts from the file's start.
// endRecord receives the end record's offset within the result.
Bytes writeZip(const std::vector<ArchiveEntry>& entries, const std::string& comment, uint32_t base,
               uint32_t* endRecord);

// The size writeZip's result will have.
uint64_t zipSize(const std::vector<ArchiveEntry>& entries, const std::string& comment);

// Where an archive's end record is, or -1 when there is none.
int64_t findEndRecord(ByteView zip);
