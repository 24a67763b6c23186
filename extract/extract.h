// Archive extraction: the front-to-back walk over the ZIP records, the entry
// pipeline, the byte streams between archive, decoder and output file, target
// paths and folders, and multi-disk sets.
#pragma once

#include "../base/sizes.h"
#include "../platform/win32.h"
#include "../codec/decrypt.h"
#include "../codec/inflate.h"
#include "../format/entry_names.h"
#include "../format/zip_records.h"

#include <cstdint>

struct ExtractRun;

// How much of the program's Zone.Identifier stream a run keeps: the zone
// comes first, the addresses it came from after it.
constexpr uint32_t zoneMarkCapacity = 1024;

// The wide-character calls of Windows NT that entries with Unicode names go
// through: looked up by name at start-up (imported, they would be the
// failing stubs of Windows 9x), all of them or none.
struct WideCalls {
    HANDLE(WINAPI* createFile)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI* createDirectory)(LPCWSTR, LPSECURITY_ATTRIBUTES);
    HANDLE(WINAPI* findFirstFile)(LPCWSTR, LPWIN32_FIND_DATAW);
    DWORD(WINAPI* getFileAttributes)(LPCWSTR);
    BOOL(WINAPI* setWindowText)(HWND, LPCWSTR);
};

// --- one run (run.cpp) ---

// What a run reports as it goes, and how it learns that the user wants it to
// stop: the main dialog supplies these (ui/).
struct ExtractProgress {
    void (*entryStarted)(const ExtractRun* run); // a file's data starts: "Unzipping <name>"
    void (*bytesDone)(const ExtractRun* run);    // bytesDone moved on: bring the meter up to date
    void (*afterWrite)(const ExtractRun* run); // after every write: the user may stop the run here
    void (*beforeQuestion)(const ExtractRun* run); // before a question: a meter on show catches up
};

// The record of the extraction: what the start-up gives it, what the dialog
// chooses before each run, and the walk's, the pipeline's and the streams'
// state. Every extract operation receives it. The decoder's state comes
// first; then the fields that every entry and every piece of data touch,
// within a short displacement of the record's address (the first 128 bytes,
// which take one byte to reach instead of four; the 32-bit ints first, as
// the 64-bit twin reaches fewer of them); the rest, and the name and path
// buffers, last.
struct ExtractRun {
    // The decoder's state, first: the entry streams reach the run from it.
    InflateState inflate;
    LocalEntryHeader entryHeader; // the current entry's local header
    HFILE archiveFile;            // 0 while closed
    int32_t outputCount;
    int multiDisk;
    HFILE outputFile;  // 0 when none is open
    uint32_t crcValue; // the CRC-32 register of the current entry
    uint32_t bytesDone;
    int entryEncrypted;    // the start-up sets it from the parameter block; the walk per entry
    uint8_t* inputBuffer;  // streamBufferAlloc bytes, the start-up's
    uint8_t* outputBuffer; // streamBufferAlloc bytes, the start-up's
    uint8_t* outputNext;
    const ExtractProgress* progress; // the dialog's side of the run being made
    uint32_t bytesAtMeterUpdate;
    uint32_t entryBytesWritten; // output bytes of the current entry written so far
    int entryHasDescriptor;
    // --- from here on, four bytes of displacement in the 32-bit stub ---
    int partsNamedExe;
    uint16_t currentDisk;
    int32_t filesDone;
    CipherKeys cipherKeys;
    // --- given by the start-up ---
    const char* exePath;
    HCURSOR waitCursor;     // shown while a run goes on
    HCURSOR arrowCursor;    // and after it
    uint8_t* inflateWindow; // inflateWindowAlloc bytes, the start-up's
    WideCalls wide;         // none on Windows 9x
    // --- chosen by the dialog before each run ---
    int overwriteAll;
    const char* password; // none when no password was given
    // --- the record signatures and the names ---
    char localHeaderSig[5];
    char centralHeaderSig[5];
    char endOfCentralSig[5];
    char spanMarkerSig[5];
    char descriptorSig[5];
    // Set while the current entry's name is UTF-8 on Windows NT: its name,
    // target path and display name are then UTF-8, with targetFolderUtf8 as
    // their folder, and reach the system as UTF-16. On Windows 9x a Unicode
    // name is turned into the ANSI code page at once and this stays 0.
    int entryUtf8;
    int knownFoldersUtf8; // knownFolders is UTF-8
    int unicodePathFound; // the entry's Unicode Path field stands: unicodePath
    char unicodePath[entryNameBufferSize];
    char entryName[entryNameBufferSize];
    char entryDisplayName[entryNameBufferSize];
    // The last target path whose folders were all found or made in this run
    // (its separators mark them); "" at the start of a run and after a disk
    // is requested.
    char knownFolders[entryNameBufferSize];
    char targetFolder[pathBufferSize]; // chosen by the dialog
    // The target folder in UTF-8, when it fits a target path.
    char targetFolderUtf8[entryNameBufferSize];
    // The mark of the web: the Zone.Identifier stream of the program's own
    // file as a run found it (its first zoneMarkCapacity bytes), given to
    // every file the run writes; none when zoneMarkSize is 0.
    uint32_t zoneMarkSize;
    char zoneMark[zoneMarkCapacity];
};

// One extraction run inside the run frame, reporting to progress: 0 when the
// walk completed, else the RunAbort code that ended it. Resets
// bytesAtMeterUpdate; the caller resets bytesDone and filesDone.
int runExtraction(ExtractRun* run, const ExtractProgress* progress);

// --- archive walk (walk.cpp) ---
void walkArchive(ExtractRun* run);
void readEntryName(ExtractRun* run, uint32_t length, char* buffer);
// Reads the local entry's extra field of length bytes, keeping a Unicode
// Path field that matches the name as read (unicodePathFound, unicodePath).
void readEntryExtra(ExtractRun* run, uint32_t length);
void skipCentralRecord(ExtractRun* run);
void readEndRecord(ExtractRun* run);
// Moves archiveFile forward by distance bytes, in pieces a signed seek can
// take; in a multi-disk set on through the next parts.
void skipForward(ExtractRun* run, uint32_t distance);
// Reads size bytes of the archive, in a multi-disk set on through the next
// parts; a short read is readError(singleCode) in a single archive and
// readError(nextDiskCode) when a next part brings nothing.
void readArchive(ExtractRun* run, void* buffer, uint32_t size, int singleCode, int nextDiskCode);

// --- entry pipeline (entry.cpp) ---
void extractEntry(ExtractRun* run);
void extractEntryData(ExtractRun* run);
// Checks the current entry's 12-byte encryption header, as read from the
// archive, against the stored password; true on pass (false without one).
bool checkPassword(ExtractRun* run, const uint8_t* header);
void createOutputFile(ExtractRun* run);
// On Windows NT: the Zone.Identifier stream of the program's own file, when
// it has one, into zoneMark; zoneMarkSize is 0 otherwise.
void readZoneMark(ExtractRun* run);
// Gives the file at the current target path the run's mark of the web, when
// there is one and its file system keeps streams; nothing fails otherwise.
void markFile(ExtractRun* run);
// For an entry flagged UTF-8 or with a Unicode Path field: checks the
// Unicode name and makes it the entry's name, as UTF-8 on Windows NT
// (entryUtf8) or in the ANSI code page on 9x; refuses it when it is not
// well-formed, unsafe, or has no exact ANSI form there.
void takeUnicodeName(ExtractRun* run);
void stampFileTime(ExtractRun* run);
// The bad-CRC message for the current entry with run->crcValue as computed; does not return.
[[noreturn]] void reportBadCrc(ExtractRun* run);

// --- entry streams (streams.cpp) ---
// EntryInput: one byte of the entry's data into cell; 8, or 0 at the end of the
// data. The state is the run's inflate.
int nextInputByte(InflateState* state, uint16_t* cell);
int32_t refillInput(ExtractRun* run);
// EntryOutput: the first n bytes of the decoder's window as decoded output.
void flushWindow(InflateState* state, uint32_t n);
// A stored entry's data from the archive to the output, piece by piece.
void copyStored(ExtractRun* run);
// A full piece of output, outputCount bytes from bytes (the output buffer, or
// a whole piece of the window where it lies): progress, then the write; the
// output buffer is empty afterwards. Returns 0.
int flushOutput(ExtractRun* run, const uint8_t* bytes);
void checkWrite(ExtractRun* run, uint32_t written);
// Writes the run's outputCount bytes from bytes to outputFile with their CRC-32,
// never past the entry's uncompressed size (the bad-CRC message when the data runs on).
void writeOutput(ExtractRun* run, const uint8_t* bytes);
// The entry input and output as the decoder's source and sink.
extern const InflateStreams entryStreams;

// --- target paths and folders (paths.cpp) ---
void buildTargetPath(ExtractRun* run);
void createFolderChain(ExtractRun* run);
bool isValidDrive(const char* path);
// With wide, path is UTF-8 and goes to the wide-character calls.
bool pathExists(const char* path, int* isFolder, const WideCalls* wide);
// True when the folder was created, or when its creation failed and a
// folder of that name is there all the same (one pathExists did not find).
bool makeFolder(const char* path, const WideCalls* wide);
// A UTF-8 path in wide (entryNameBufferSize units), as the wide-character
// calls take it. The path was checked when its entry's name was taken, and
// its folder part came from UTF-16.
// wide holds size units (entryNameBufferSize unless told).
LPCWSTR widePath(const char* path, uint16_t* wide, uint32_t size = entryNameBufferSize);
// The wide calls of the current entry: none unless its name is UTF-8.
const WideCalls* entryCalls(const ExtractRun* run);
char* fileNamePart(const char* path);
void appendSeparator(char* path);
void trimTrailingSeparator(char* path);
bool hasUnsupportedChars(const char* path);
bool envTempFolder(const char* name, char* buffer);
bool windowsTempFolder(char* buffer);
bool defaultTargetFolder(char* target);
// The folder the dialog starts with, in folder (pathBufferSize bytes): the
// default target folder when it is empty, the current folder when it is ".".
void resolveInitialFolder(char* folder);
uint32_t textLength(const char* text);
// The unsafe-name message naming the entry; does not return.
[[noreturn]] void refuseEntryName(const char* name);
// fatalErrorWith for a text of the current entry: UTF-8 when entryUtf8.
[[noreturn]] void entryError(const ExtractRun* run, int message, const char* text);

// --- multi-disk sets (multi_disk.cpp) ---
uint16_t readDiskNumber(const char* drive);
void requestDisk(ExtractRun* run, uint16_t number, int namedExe);
// The disk after currentDisk, when the current part has ended.
void requestNextDisk(ExtractRun* run);
