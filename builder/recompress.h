// Entries of an input ZIP compressed with a method the stub cannot read
// (bzip2, LZMA, xz, PPMd, Zstandard...): decoded with libarchive, so that
// they can be deflated again (--recompress).
#pragma once

#include "builder/archive_entry.h"

// A short name of a ZIP compression method for messages: "bzip2", "LZMA",
// "Deflate64", or "unknown".
const char* methodName(uint16_t method);

// Whether the entry still has to be decoded and deflated again: it came
// from a ZIP with a method other than stored and deflated.
bool needsRecompressing(const ArchiveEntry& e);

// The entry's uncompressed bytes, decoded by libarchive from e.data under
// e.method and e.bitFlags. Throws BuildError naming the entry when libarchive
// cannot decode the method or the data, or when the result does not match
// the entry's size and CRC.
Bytes decodeEntry(const ArchiveEntry& e);
