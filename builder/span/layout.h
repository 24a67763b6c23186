// How a multi-disk set lays out the archive: the stream of the set (the
// spanning signature, then the archive's records moved up to the front) with
// the ranges a part end must not cut, and disk 1's self-extractor that
// carries the stream's start. Shared by the set's making and its planning.
#pragma once

#include "builder/common/archive_entry.h"

#include <string>
#include <vector>

// The archive a set is made of, as its pieces in order: records made for the
// set, bytes held elsewhere (an entry's data, an archive in memory) or data in
// a spill file. The set reads it in ranges and never holds it whole.
struct ArchivePiece {
    Bytes bytes;         // records made for the set
    ByteView view;       // or bytes held elsewhere
    SpilledData spilled; // or data in a spill file
};

struct SetArchive {
    std::vector<ArchivePiece> pieces;
    std::vector<uint64_t> starts; // each piece's offset in the archive
    uint64_t size = 0;
};

// An archive that lies in memory (which must outlive the result).
SetArchive archiveInMemory(ByteView zip);

// The archive of these entries as writeZip writes it (the entries must outlive
// the result): their data is not read until the set's files are written.
SetArchive archiveOfEntries(const std::vector<ArchiveEntry>& entries, const std::string& comment);

// The archive's bytes [at, at + size), in pieces.
void readArchive(const SetArchive& archive, uint64_t at, uint64_t size, const PieceSink& sink);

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

// The stream and the ranges in it that a part end must not cut. Its records
// from the central directory on are held (and rewritten for the set) in
// tail; the bytes before come from the archive.
struct SetStream {
    ZipLayout layout;
    SetArchive archive;
    uint32_t size = 0;
    Bytes tail;
    uint32_t tailAt = 0;
    std::vector<std::pair<uint32_t, uint32_t>> records; // [start, end), in order
    uint32_t endRecord = 0;                             // where the end record starts
};

SetStream setStream(SetArchive archive);

// The stream's bytes [from, to), in pieces.
void readStream(const SetStream& s, uint32_t from, uint32_t to, const PieceSink& sink);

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
