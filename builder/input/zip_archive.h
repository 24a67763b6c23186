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
//
// Every ZIP record the builder reads, here, in a set's layout
// (span/layout.cpp) and in --test's front-to-back walk (inspect/inspect.cpp), goes
// through the one reader at the end of this file.
#pragma once

#include "builder/common/archive_entry.h"
#include "format/zip_records.h"

#include <functional>
#include <vector>

// The most entries a plain end record counts: 0xFFFF means "see ZIP64".
constexpr size_t maxEntries = 0xFFFE;

struct ZipContents {
    std::vector<ArchiveEntry> entries; // in the order of their data in the input
    std::string comment;               // the end record's comment
};

// What the names of an input archive are in when they do not say so (no UTF-8
// flag, no Info-ZIP UTF-8 path field): undecided keeps their bytes and warns
// when they read as UTF-8; utf8 and cp437 convert them; raw keeps the bytes.
enum class UnmarkedNames { Undecided, Utf8, Cp437, Raw };

struct ZipNameOptions {
    UnmarkedNames unmarked = UnmarkedNames::Undecided;
    std::function<void(const std::string&)> warn; // none: no warning
    unsigned shownCodePage = 1252; // what the warning says unmarked names look like in
};

// Reads an archive; names flagged UTF-8 (or with Info-ZIP's UTF-8 path field
// whose CRC matches) are kept UTF-8 for utf8Names (names.h) or converted to
// codePage, others as names says. Throws BuildError naming
// the entry and the reason for whatever the stub could not extract. With
// recompress, entries of other compression methods are kept for
// compressEntries to decode and deflate again (needsRecompressing).
ZipContents readZip(ByteView zip, unsigned codePage, bool recompress = false,
                    const ZipNameOptions& names = {});

// The same for the archive in the file at path, without holding the file in
// memory: the entries' data stays in the file, which their spilled refers to.
ZipContents readZipFile(const std::string& path, unsigned codePage, bool recompress = false,
                        const ZipNameOptions& names = {});

// The archive of these entries as it stands in a file at offset base: every
// offset in the central directory and end record counts from the file's start.
// endRecord receives the end record's offset within the result.
Bytes writeZip(const std::vector<ArchiveEntry>& entries, const std::string& comment, uint32_t base,
               uint32_t* endRecord);

// The same archive handed to sink piece by piece: records as they are
// written, spilled data in pieces, so that no copy of the whole is made.
// With data, each entry's data goes there in its place, unread.
void emitZip(const std::vector<ArchiveEntry>& entries, const std::string& comment, uint32_t base,
             const PieceSink& sink, uint32_t* endRecord,
             const std::function<void(const ArchiveEntry&)>& data = nullptr);

// The size writeZip's result will have.
uint64_t zipSize(const std::vector<ArchiveEntry>& entries, const std::string& comment);

// Where an archive's end record is, or -1 when there is none.
int64_t findEndRecord(ByteView zip);

// ---- the records, as the builder reads them ----
// The one reader of records: a
// reader at a record's signature takes the signature and the fixed part with
// their fields named as format/zip_records.h lays them out, and leaves the
// reader at the name; the variable parts are placed but not read. A reader
// that ran off the end is marked overrun.

struct LocalRecord {
    uint32_t signature = 0; // sigLocalHeader when it is one
    LocalEntryHeader fields{};
    uint64_t at = 0;     // the signature
    uint64_t nameAt = 0; // the name, then the extra field
    uint64_t dataAt = 0; // the entry's data, after the extra field
};

struct CentralRecord {
    uint32_t signature = 0; // sigCentralHeader when it is one
    CentralHeaderFixed fields{};
    uint64_t at = 0;
    uint64_t nameAt = 0; // the name, the extra field, then the comment
    uint64_t end = 0;    // after the comment: where the next record starts
};

struct EndRecord {
    uint32_t signature = 0; // sigEndRecord when it is one
    EndRecordFixed fields{};
    uint64_t at = 0;
    uint64_t end = 0; // after the comment
};

LocalRecord takeLocalRecord(ByteReader& r);
CentralRecord takeCentralRecord(ByteReader& r);
EndRecord takeEndRecord(ByteReader& r);

// The extra field block of this id in the record's extra field (which must
// lie inside zip), as the offset of its data and its size; size -1 when absent.
std::pair<uint64_t, int> findExtraField(ByteView zip, const CentralRecord& c, uint16_t id);
