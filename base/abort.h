// The one way to give up: show the reason, then unwind with a RunAbort to the
// innermost active frame — the run frame while an extraction runs, else the
// start-up frame. None of the reporting routines returns to its caller.
// Reports that need a catalogue text are in catalogue/report.h.
#pragma once

#include <cstdint>

// RunAbort codes.
constexpr int abortCancelled = 1; // Cancel at an overwrite question
constexpr int abortGiveUp = 2;    // everything else

// Shows text in an error box owned by the main dialog (none before it exists),
// then raises RunAbort with code 2.
[[noreturn]] void fatalError(const char* text);

// fatalError with the fixed header-corrupt text, which lies outside the catalogue.
[[noreturn]] void headerCorrupt();

// RunAbort with code 2, showing nothing.
[[noreturn]] void abortRun();

// RunAbort with the given code, showing nothing.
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
extern const char programTitle[];
