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
// The work is shared out: span_options.cpp reads the command line's options,
// span_geometry.cpp knows the disks, span_layout.cpp lays the archive out as
// the set's stream and makes the set's files, span_plan.cpp finds where the
// parts end, and span.cpp writes the set (with external_tools.cpp running the
// FAT tools for the images).
#pragma once

#include "builder/self_extractor.h"
#include "builder/span_geometry.h"
#include "builder/span_options.h"

#include <string>
#include <vector>

// One file on one disk.
struct DiskFile {
    std::string name;
    Bytes bytes;
};

struct SpannedSet {
    std::vector<std::vector<DiskFile>> disks; // disk 1 first; its files
    std::vector<uint32_t> cuts;               // where each later disk starts in the stream
    uint32_t archiveOffset = 0;               // the stream's start in disk 1's self-extractor
};

// A set whose later disks start at the given positions of the stream (any
// positions, in increasing order; the first one, with .EXE parts, where it
// makes disk 1's file a whole number of 512-byte units). exeName is the
// self-extractor's file name; the parts take its stem with .EXE or .ZIP.
SpannedSet makeSpannedSet(ByteView stub, ByteView zip, const BuildOptions& options, bool partsExe,
                          const std::string& exeName, const std::vector<uint32_t>& cuts);

// The set for disks of span.diskSize bytes, cut where each disk is full.
// Refuses a size too small for the largest record or for disk 1's self-
// extractor, naming the smallest size that works, and a set of more than 999
// disks (the label has room for three digits).
SpannedSet planSpannedSet(ByteView stub, ByteView zip, const BuildOptions& options,
                          const SpanOptions& span, const std::string& exeName);

// Writes the set beside output (a path like out/SETUP.EXE): out/disk1/,
// out/disk2/, ... and with images out/disk1.img, ... Everything is made in a
// temporary folder first, so a refusal or a failed formatter leaves nothing.
void writeSpannedSet(const std::string& output, const SpannedSet& set, const SpanOptions& span);

// The whole --span job of the command line; returns the number of disks.
unsigned buildSpannedSet(const std::string& output, ByteView stub, ByteView zip,
                         const BuildOptions& options, const SpanOptions& span);
