// The extractor's own steps, for its files and its tests alone (other layers
// take extract.h). Calls go one way, in the order of this header: the walk
// hands entries to the entry pipeline, the pipeline moves data through the
// entry streams, and both streams and walk take the archive's bytes from the
// archive input, which alone asks for the next disk of a multi-disk set.
// Target paths serve the walk and the pipeline from beside them.
#pragma once

#include "extract.h"

// --- archive walk (walk.cpp) ---
void walkArchive(ExtractRun* run);

// --- entry pipeline (entry.cpp) ---
void extractEntry(ExtractRun* run);
// On Windows NT: the Zone.Identifier stream of the program's own file, when
// it has one, into zoneMark; zoneMarkSize is 0 otherwise.
void readZoneMark(ExtractRun* run);
// Gives the file at the current target path the run's mark of the web, when
// there is one and its file system keeps streams; nothing fails otherwise.
void markFile(ExtractRun* run);

// --- entry streams (streams.cpp) ---
// A stored entry's data from the archive to the output, piece by piece.
void copyStored(ExtractRun* run);
// Writes the run's outputCount bytes from bytes to outputFile with their CRC-32,
// never past the entry's uncompressed size (the bad-CRC message when the data runs on).
void writeOutput(ExtractRun* run, const uint8_t* bytes);
// The bad-CRC message for the current entry with run->crcValue as computed; does not return.
[[noreturn]] void reportBadCrc(ExtractRun* run);
// The entry input and output as the decoder's source and sink.
extern const InflateStreams entryStreams;

// --- archive input (archive_input.cpp) ---
// Reads size bytes of the archive, in a multi-disk set on through the next
// parts; a short read is readError(singleCode) in a single archive and
// readError(nextDiskCode) when a next part brings nothing. Without a buffer
// the bytes are passed over.
void readArchive(ExtractRun* run, void* buffer, uint32_t size, int singleCode, int nextDiskCode);
// Moves archiveFile forward by distance bytes, in pieces a signed seek can
// take; in a multi-disk set on through the next parts.
void skipForward(ExtractRun* run, uint32_t distance);
// Reads at most want bytes of an entry's data into `into`, the bytes read. A
// failed read, or a short one in a single archive, is read error 2. In a
// multi-disk set a part that ends inside them brings in the next disk's part,
// and what the old part gave is the piece: only when it gave nothing is the
// piece read from the new part, whatever that brings.
UINT readEntryPiece(ExtractRun* run, uint8_t* into, UINT want);

// --- multi-disk sets (multi_disk.cpp) ---
// The disk number in the volume label of drive ("PKBACK#" and the number);
// 65535 without such a label.
uint16_t readDiskNumber(const char* drive);

// --- target paths and folders (paths.cpp) ---
void buildTargetPath(ExtractRun* run);
void createFolderChain(ExtractRun* run);
// With wide, path is UTF-8 and goes to the wide-character calls.
bool pathExists(const char* path, int* isFolder, const WideCalls* wide);
// A UTF-8 path in wide (entryNameBufferSize units), as the wide-character
// calls take it. The path was checked when its entry's name was taken, and
// its folder part came from UTF-16.
// wide holds size units (entryNameBufferSize unless told).
LPCWSTR widePath(const char* path, uint16_t* wide, uint32_t size = entryNameBufferSize);
// The wide calls of the current entry: none unless its name is UTF-8.
const WideCalls* entryCalls(const ExtractRun* run);
void appendSeparator(char* path);
void trimTrailingSeparator(char* path);
bool defaultTargetFolder(char* target);
// The unsafe-name message naming the entry; does not return.
[[noreturn]] void refuseEntryName(const char* name);
// fatalErrorWith for a text of the current entry: UTF-8 when entryUtf8.
[[noreturn]] void entryError(const ExtractRun* run, int message, const char* text);
