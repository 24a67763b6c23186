// Archive extraction: the front-to-back walk over the ZIP records, the entry
// pipeline, the byte streams between archive, decoder and output file, target
// paths and folders, and multi-disk sets.
#pragma once

#include "../base/sizes.h"
#include "../base/text.h"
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
// stop: the main dialog supplies these (ui/). Every report is handed the
// context the run was given (the dialog's record) along with the run.
struct ExtractProgress {
    // a file's data starts: "Unzipping <name>"
    void (*entryStarted)(void* context, const ExtractRun* run);
    // bytesDone moved on: bring the meter up to date
    void (*bytesDone)(void* context, const ExtractRun* run);
    // after every write: the user may stop the run here
    void (*afterWrite)(void* context, const ExtractRun* run);
    // before a question: a meter on show catches up
    void (*beforeQuestion)(void* context, const ExtractRun* run);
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
    void* progressContext;           // handed to its reports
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
    uint32_t archiveOffset; // where the archive starts in the program's file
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

// One extraction run inside the run frame, reporting to progress with
// context: 0 when the walk completed, else the RunAbort code that ended it.
// Resets bytesAtMeterUpdate; the caller resets bytesDone and filesDone.
int runExtraction(ExtractRun* run, const ExtractProgress* progress, void* context);

// --- target paths and folders (paths.cpp) ---
bool hasUnsupportedChars(const char* path);
// The folder the dialog starts with, in folder (pathBufferSize bytes): the
// default target folder when it is empty, the current folder when it is ".".
void resolveInitialFolder(char* folder);

// --- multi-disk sets (multi_disk.cpp) ---
// Asks for disk number (0: the last disk of the set) until its label says it is
// in the drive, and opens its part as archiveFile: the executable's name with
// .EXE when namedExe, else .ZIP.
void requestDisk(ExtractRun* run, uint16_t number, int namedExe);
