// The one way to give up: show the reason, then unwind with a RunAbort to the
// innermost active frame — the run frame while an extraction runs, else the
// start-up frame. None of the reporting routines returns to its caller.
// Reports that need a catalogue text are in catalogue/report.h.
#pragma once

#include <cstdint>

// RunAbort codes.
constexpr int abortCancelled = 1; // Cancel at an overwrite question
constexpr int abortGiveUp = 2;    // everything else

// Process exit codes. sfx.exitCode holds the one the program ends with: the
// outcome of the last run, or of the start-up when it ended the program.
constexpr int exitCompleted = 0; // every entry extracted, -info, or closed without a failed run
constexpr int exitStopped = 1;   // the user stopped: a question declined or cancelled
constexpr int exitFailed = 2;    // a run or the start-up failed

// Shows text in an error box owned by the main dialog (none before it exists),
// then raises RunAbort with code 2; the program ends with exitFailed.
[[noreturn]] void fatalError(const char* text);

// fatalError with the fixed header-corrupt text, which lies outside the catalogue.
[[noreturn]] void headerCorrupt();

// The user gave up at a disk prompt or the abort question: RunAbort with
// code 2, showing nothing; the program ends with exitStopped.
[[noreturn]] void abortRun();

// The user chose Cancel at an overwrite question: RunAbort with code 1; the
// program ends with exitStopped.
[[noreturn]] void cancelRun();

// RunAbort with the given code, showing nothing. Outside a run with the main
// dialog open it ends the process with sfx.exitCode.
[[noreturn]] void raiseRunAbort(int code);

// A message box titled with the program's name and owned by the main dialog
// (none before it exists); returns MessageBoxA's answer.
int messageBox(const char* text, unsigned style);

// An OK/Cancel question owned by the main dialog; true for OK.
bool confirmBox(const char* text);

// The start-up frame. runExtractor sets it with this macro; the expression is
// 0 when the frame is set and non-zero when a RunAbort arrived at it.
#define SET_STARTUP_FRAME(frame) (sfx.startupFrame = &(frame), __builtin_setjmp((frame).jumpBuffer))

extern const char headerCorruptText[];
// The fatal text when a decoding table cannot be allocated, wherever the
// decoding runs: an entry's data, the catalogue or a dialog template.
extern const char notEnoughMemoryText[];
extern const char programTitle[];
