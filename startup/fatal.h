// The one way to give up: show the reason, then unwind with a RunAbort to the
// innermost active frame — the run frame while an extraction runs, else the
// start-up frame. None of the reporting routines returns to its caller.
#pragma once

#include <cstdint>

// RunAbort codes.
constexpr int abortCancelled = 1; // Cancel at an overwrite question
constexpr int abortGiveUp = 2;    // everything else

// Read-error codes: which read from the archive came up short.
constexpr int readErrorName = 1;                // a name field (local or central)
constexpr int readErrorData = 2;                // a refill of the entry input
constexpr int readErrorLocalHeaderNextDisk = 3; // local header, again on the next disk
constexpr int readErrorLocalHeader = 4;         // the 26 fixed bytes of a local header
constexpr int readErrorCentralHeader = 6;       // the 42 fixed bytes of a central header
constexpr int readErrorEndRecord = 7;           // the 18 fixed bytes of the end record
constexpr int readErrorSignatureNextDisk = 8;   // a signature, again on the next disk
constexpr int readErrorSignature = 9;           // a 4-byte record signature
constexpr int readErrorEncryptionHeader = 14;   // the 12-byte encryption header

// Shows text in an error box owned by the main dialog (none before it exists),
// then raises RunAbort with code 2.
[[noreturn]] void fatalError(const char* text);

// fatalError with the fixed header-corrupt text, which lies outside the catalogue.
[[noreturn]] void headerCorrupt();

// fatalError with catalogue entry `message` as it stands.
[[noreturn]] void fatalMessage(int message);

// fatalError with catalogue entry `message` formatted around one text.
[[noreturn]] void fatalErrorWith(int message, const char* text);

// fatalError with "Error reading <exePath>. ..." and the suffix " <code>".
[[noreturn]] void readError(int code);

// RunAbort with code 2, showing nothing.
[[noreturn]] void abortRun();

// RunAbort with the given code, showing nothing.
[[noreturn]] void raiseRunAbort(int code);

// A message box titled with the program's name and owned by the main dialog
// (none before it exists); returns MessageBoxA's answer.
int messageBox(const char* text, unsigned style);

// An OK/Cancel question owned by the main dialog; true for OK.
bool confirmBox(const char* text);

// One extraction run inside the run frame: 0 when the walk completed, else the
// RunAbort code that ended it.
int runExtraction();

// The start-up frame. runExtractor sets it with this macro; the expression is
// 0 when the frame is set and non-zero when a RunAbort arrived at it.
#define SET_STARTUP_FRAME(frame) (sfx.startupFrame = &(frame), __builtin_setjmp((frame).jumpBuffer))

extern const char headerCorruptText[];
extern const char programTitle[];
