// Multi-disk sets: one archive spread over several disks, each disk a folder
// (and, on request, a FAT disk image) whose files the stub reads as one stream.
//
// The stream of a set is the spanning signature (50 4B 07 08) followed by the
// archive's local entries, central directory and end record. Each central
// directory header names the disk its local header lies on and the offset
// from the start of that disk's file; the end record names the last disk, the
// disk the central directory starts on and the offset there. Parts are cut
// where the disks are full; a local header (with its name and extra field), a
// data descriptor, a central directory header and the end record are never
// cut, as the ZIP rules for spanned archives ask. With .EXE parts the first
// disk's file is the self-extractor carrying the first part after its stub,
// and that part ends at the file alignment, so the payload section ends with
// the file; with .ZIP parts it holds the self-extractor (with only the text
// header) beside the first part.
//
// The work is shared out: options.cpp reads the sizes the command line gives,
// geometry.cpp knows the disks, layout.cpp lays the archive out as the set's
// stream and makes the set's files, plan.cpp finds where the parts end, and
// span.cpp writes the set (with external_tools.cpp running the
// FAT tools for the images).
#pragma once

#include "builder/output/self_extractor.h"
#include "builder/span/geometry.h"
#include "builder/span/layout.h"
#include "builder/span/options.h"

#include <string>
#include <vector>

// One file on one disk: bytes, then the stream's bytes [from, to), then
// zeros. A set made in memory holds each file whole in bytes.
struct DiskFile {
    std::string name;
    Bytes bytes;
    uint32_t from = 0, to = 0;
    uint64_t zeros = 0;
    uint32_t checksumAt = 0; // where the PE checksum of the whole file goes; 0: none
};

struct SpannedSet {
    std::vector<std::vector<DiskFile>> disks; // disk 1 first; its files
    std::vector<uint32_t> cuts;               // where each later disk starts in the stream
    uint32_t archiveOffset = 0;               // the stream's start in disk 1's self-extractor
    SetStream stream;
};

// The set of the stream cut at cuts (as makeSpannedSet says), its files not
// yet made: emitDiskFile makes each in turn.
SpannedSet laySpannedSet(ByteView stub, SetStream stream, const BuildOptions& options,
                         bool partsExe, const std::string& exeName,
                         const std::vector<uint32_t>& cuts);

// The file's bytes, in pieces; the PE checksum (at checksumAt) is left 0.
void emitDiskFile(const SpannedSet& set, const DiskFile& file, const PieceSink& sink);

// A set whose later disks start at the given positions of the stream (any
// positions, in increasing order; the first one, with .EXE parts, where it
// makes disk 1's file a whole number of 512-byte units). exeName is the
// self-extractor's file name; the parts take its stem with .EXE or .ZIP.
// The files are made whole, in memory.
SpannedSet makeSpannedSet(ByteView stub, ByteView zip, const BuildOptions& options, bool partsExe,
                          const std::string& exeName, const std::vector<uint32_t>& cuts);

// The set for disks of span.diskSize bytes, cut where each disk is full.
// Refuses a size too small for the largest record or for disk 1's self-
// extractor, naming the smallest size that works, and a set of more than 999
// disks (the label has room for three digits). Its files are not yet made.
SpannedSet planSpannedSet(ByteView stub, SetArchive archive, const BuildOptions& options,
                          const SpanOptions& span, const std::string& exeName);

// Writes the set beside output (a path like out/SETUP.EXE): out/disk1/,
// out/disk2/, ... and with images out/disk1.img, ... Everything is made in a
// temporary folder first, so a refusal, a failed formatter or a signal that
// stops the program leaves nothing. The files are made one piece at a time.
void writeSpannedSet(const std::string& output, const SpannedSet& set, const SpanOptions& span);

// The whole --span job of the command line for these entries written as a
// ZIP archive; returns the number of disks. The archive is never held whole.
unsigned buildSpannedSet(const std::string& output, ByteView stub,
                         const std::vector<ArchiveEntry>& entries, const std::string& comment,
                         const BuildOptions& options, const SpanOptions& span);
