// Start-up: the process entry, the main routine from start to exit, the command
// line, and the start-up checks of the ParameterBlock and TextHeader.
#pragma once

#include "../platform/win32.h"
#include "../base/sizes.h"
#include "../extract/extract.h"
#include "../extract/installer.h"
#include "../ui/ui.h"

#include <cstdint>

// What the start-up makes and owns for the life of the process: the program's
// own path, its text blocks and shell library, and the records it hands down,
// the dialog's setup and the run's record.
struct StartupState {
    char exePath[pathBufferSize];
    HMODULE shellLibrary;
    char* customCaption;   // 65-byte global block
    char* infoText;        // 512-byte global block
    char* startupQuestion; // 514-byte global block, or none
    DialogSetup dialog;
    MainDialog mainDialog; // the dialog's record while it runs
    ExtractRun run;
    InstallerSetup installer; // active in installer mode alone
};

// --- entry and main routine (program_entry.cpp, main_routine.cpp) ---

// The part of a command line after the program name and one separator: with
// a quoted name the closing quote is skipped, with an unquoted one the space.
char* commandTailOf(char* line);

// The process entry routine: restrictDllSearch before anything else; ends with
// ExitProcess.
extern "C" [[noreturn]] void programEntry();

// The start-up's record, zero when the process starts and kept until it ends
// (the tests look into it after runExtractor).
StartupState* startupRecord();

// The main routine, from the first preparation to the clean-up. Returns the
// process exit code: exitCompleted when the last run extracted every entry,
// for -info, and when the dialog closed without a failed run; exitStopped when
// the user declined or cancelled a question; exitFailed when a run or the
// start-up failed (base/abort.h).
int runExtractor(HINSTANCE instance, char* commandTail);

// Looks up the wide-character calls that entries with Unicode names go
// through, on Windows NT alone (version as GetVersion gives it): Windows 9x
// exports some of them as stubs that fail, so there its version decides, not
// what GetProcAddress finds. All of them or none.
void lookUpWideCalls(WideCalls* calls, DWORD version);

// The first "-" or "/" switch of the tail: NOAUTO or AUTO [folder] (unattended,
// and the run's target folder). Upper-cases the switch's first word in place.
void parseSwitches(StartupState* state, char* commandTail);

// True when "-info" (exactly these five bytes) occurs anywhere in the tail.
bool hasInfoSwitch(const char* commandTail);

// Replaces the final component of path with the spelling FindFirstFileA reports.
void canonicalizeExePath(char* path);

// A zero-filled, locked global block, or none; and its release (none is fine).
char* lockedGlobalBlock(uint32_t size);
void freeGlobalBlock(void* block);

// The cursors a run shows: the wait cursor while it goes on, the arrow after.
void loadCursors(StartupState* state);

// The text blocks customCaption and infoText, zero-filled; a block that
// cannot be had stays none (the start-up checks refuse to go on).
void allocateTextBlocks(StartupState* state);

// Frees the decoding buffers and closes the archive and the output file.
void releaseState(StartupState* state);

// --- configuration (configuration.cpp) ---

// Signatures, CRC table, archive, stub check, buffers, catalogue, TextHeader,
// end record. Every failure inside is a fatal error.
bool loadConfiguration(StartupState* state);

// Builds the run's five record signatures from their stored 3-byte tails.
void assembleSignatures(ExtractRun* run);

// The decoder's window and the two stream buffers of the run, zero-filled;
// header corrupt when any of them cannot be had.
void allocateDecodingBuffers(ExtractRun* run);

// Opens the program's own file as the run's archiveFile, its archive at
// archiveOffset.
void openArchive(ExtractRun* run);
void checkStubCrc(HFILE file, uint32_t length, uint32_t storedValue, const uint8_t* magic);
void probeEndRecord(ExtractRun* run);
bool checkEntryPoint(const char* exePath);

// Distributes the strings of a TextHeader region that is already in memory:
// string 1 to the run's targetFolder, 3 to startupQuestion, 4 to customCaption
// (flag 0x10 only), 5 to infoText, and in installer mode 6 and 7 to the
// installer's program and arguments. Over-long strings are cut at their limits,
// and a region that ends early gives empty strings for the missing ones.
void distributeTextHeader(StartupState* state, const char* region, uint32_t length);
