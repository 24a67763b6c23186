// The one way to give up: show the reason, then unwind with a RunAbort to the
// innermost active frame — the run frame while an extraction runs, else the
// start-up frame. None of the reporting routines returns to its caller.
// Reports that need a catalogue text are in catalogue/report.h.
#pragma once

#include "../platform/win32.h"

#include <cstdint>

// RunAbort codes.
constexpr int abortCancelled = 1; // Cancel at an overwrite question
constexpr int abortGiveUp = 2;    // everything else

// Process exit codes. exitCode() is the one the program ends with: the
// outcome of the last run, or of the start-up when it ended the program.
constexpr int exitCompleted = 0; // every entry extracted, -info, or closed without a failed run
constexpr int exitStopped = 1;   // the user stopped: a question declined or cancelled
constexpr int exitFailed = 2;    // a run or the start-up failed

// Shows text in an error box owned by the main dialog (none before it exists),
// then raises RunAbort with code 2; the program ends with exitFailed.
[[noreturn]] void fatalError(const char* text);
// fatalError with a text that is UTF-8 when utf8 is set (see messageBoxIn).
[[noreturn]] void fatalErrorIn(const char* text, int utf8);

// fatalError with the fixed header-corrupt text, which lies outside the catalogue.
[[noreturn]] void headerCorrupt();

// The user gave up at a disk prompt or the abort question: RunAbort with
// code 2, showing nothing; the program ends with exitStopped.
[[noreturn]] void abortRun();

// The user chose Cancel at an overwrite question: RunAbort with code 1; the
// program ends with exitStopped.
[[noreturn]] void cancelRun();

// RunAbort with the given code, showing nothing. Outside a run with the main
// dialog open it ends the process with exitCode().
[[noreturn]] void raiseRunAbort(int code);

// A message box titled with the program's name and owned by the main dialog
// (none before it exists); returns MessageBoxA's answer.
int messageBox(const char* text, unsigned style);
// messageBox with a text that is UTF-8 when utf8 is set, shown through
// MessageBoxW (which Windows 95 has too; the extractor passes UTF-8 texts on
// Windows NT alone).
int messageBoxIn(const char* text, unsigned style, int utf8);

// An OK/Cancel question owned by the main dialog; true for OK.
bool confirmBox(const char* text);

// A frame that a RunAbort can unwind to (the start-up frame or the run frame).
// The jump buffer is the one __builtin_setjmp / __builtin_longjmp use: no C
// runtime is involved, so the stub stays free of it.
struct AbortFrame {
    void* jumpBuffer[5];
};

// The frames are process-wide and kept here: the start-up frame at the bottom,
// the run frame on top while a run is active.
//
// The start-up frame: none, or the frame a RunAbort outside a run unwinds to.
// setStartupFrame returns the frame it replaces.
AbortFrame* setStartupFrame(AbortFrame* frame);
// A run frame opens before a run's first step and closes after its last, on
// either way out; runActive() is true exactly between the two.
void openRunFrame(AbortFrame* frame);
void closeRunFrame();
bool runActive();
// The code the last RunAbort carried.
int lastAbortCode();
// The exit code the program ends with.
int exitCode();
void setExitCode(int code);
// The window that owns every message box from now on (the main dialog once it
// exists); with an owner, a RunAbort outside a run ends the process.
void setMessageOwner(HWND owner);

// Sets the start-up frame; the expression is 0 when the frame is set and
// non-zero when a RunAbort arrived at it.
#define SET_STARTUP_FRAME(frame) (setStartupFrame(&(frame)), __builtin_setjmp((frame).jumpBuffer))

extern const char headerCorruptText[];
// The fatal text when a decoding table cannot be allocated, wherever the
// decoding runs: an entry's data, the catalogue or a dialog template.
extern const char notEnoughMemoryText[];
extern const char programTitle[];
