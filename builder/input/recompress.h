// Decoding the entries of an input ZIP: stored and deflated ones (with zlib)
// to check them and to deflate them again, those of a method the stub cannot
// read (bzip2, LZMA, xz, PPMd, Zstandard...) with libarchive, so that they
// can be deflated again (--recompress). Nothing an input says is trusted: the
// output must come to exactly the stated size and CRC, and decoding stops as
// soon as it runs past that size.
#pragma once

#include "builder/common/archive_entry.h"

// A short name of a ZIP compression method for messages: "bzip2", "LZMA",
// "Deflate64", or "unknown".
const char* methodName(uint16_t method);

// Whether the entry still has to be decoded and deflated again: it came
// from a ZIP with a method other than stored and deflated.
bool needsRecompressing(const ArchiveEntry& e);

// Decodes the entry's data (not encrypted) into sink piece by piece, at most
// pieceSize bytes at a time, so that memory stays bounded whatever the data
// holds. Throws BuildError naming the entry when the data does not decode,
// decodes to more or less than the stated size, or does not match the CRC;
// for a stored or deflated entry also when its data is longer than what it
// encodes.
void decodeEntry(const ArchiveEntry& e, const PieceSink& sink);
