// Archive extraction: the front-to-back walk over the ZIP records, the entry
// pipeline, the byte streams between archive, decoder and output file, target
// paths and folders, and multi-disk sets.
#pragma once

#include <cstdint>

#include "../format/entry_names.h"

struct InflateStreams;

// --- one run (run.cpp) ---

// What a run reports as it goes, and how it learns that the user wants it to
// stop: the main dialog supplies these (ui/).
struct ExtractProgress {
    void (*entryStarted)(); // a file's data starts: show "Unzipping <name>"
    void (*bytesDone)();    // sfx.bytesDone moved on: bring the meter up to date
    void (*afterWrite)();   // after every write: the user may stop the run here (abortRun)
};

// One extraction run inside the run frame, reporting to progress: 0 when the
// walk completed, else the RunAbort code that ended it.
int runExtraction(const ExtractProgress* progress);

// --- archive walk (walk.cpp) ---
void walkArchive();
void readEntryName(uint32_t length, char* buffer);
void skipCentralRecord();
void readEndRecord();
// Moves archiveFile forward by distance bytes, in pieces a signed seek can
// take; in a multi-disk set on through the next parts.
void skipForward(uint32_t distance);
// Reads size bytes of the archive, in a multi-disk set on through the next
// parts; a short read is readError(singleCode) in a single archive and
// readError(nextDiskCode) when a next part brings nothing.
void readArchive(void* buffer, uint32_t size, int singleCode, int nextDiskCode);

// --- entry pipeline (entry.cpp) ---
void extractEntry();
int confirmOverwrite();
void extractEntryData();
// Checks the current entry's 12-byte encryption header, as read from the
// archive, against the stored password; true on pass (false without one).
bool checkPassword(const uint8_t* header);
void createOutputFile();
void stampFileTime();
// The bad-CRC message for the current entry with crcValue as computed; does not return.
[[noreturn]] void reportBadCrc();

// --- entry streams (streams.cpp) ---
// EntryInput: one byte of the entry's data into cell; 8, or 0 at the end of the data.
int nextInputByte(uint16_t* cell);
int32_t refillInput();
// EntryOutput: the first n bytes of the decoder's window as decoded output.
void flushWindow(uint32_t n);
int flushOutput();
void checkWrite(uint32_t written);
// Writes the outputCount bytes of outputBuffer to outputFile with their CRC-32,
// never past the entry's uncompressed size (the bad-CRC message when the data runs on).
void writeOutput();
// The entry input and output as the decoder's source and sink.
extern const InflateStreams entryStreams;

// --- target paths and folders (paths.cpp) ---
void buildTargetPath();
void createFolderChain();
bool isValidDrive(const char* path);
bool pathExists(const char* path, int* isFolder);
bool makeFolder(const char* path);
char* fileNamePart(const char* path);
void appendSeparator(char* path);
void trimTrailingSeparator(char* path);
bool hasUnsupportedChars(const char* path);
bool envTempFolder(const char* name, char* buffer);
bool windowsTempFolder(char* buffer);
bool defaultTargetFolder(char* target);
void resolveInitialFolder();
uint32_t textLength(const char* text);
// The unsafe-name message naming the entry; does not return.
[[noreturn]] void refuseEntryName(const char* name);

// --- multi-disk sets (multi_disk.cpp) ---
uint16_t readDiskNumber(const char* drive);
void requestDisk(uint16_t number, int namedExe);
// The disk after currentDisk, when the current part has ended.
void requestNextDisk();
