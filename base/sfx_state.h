// SfxState: the one process-wide state record of the self-extractor.
//
// Every subsystem keeps its fields here; the comment on each group names the
// code that owns it. Buffers and handles belong to the record for the life of
// the process and are released by releaseState() at the end of runExtractor().
#pragma once

#include "../platform/win32.h"
#include "../format/zip_records.h"
#include "../format/parameter_block.h"

#include <cstdint>

constexpr unsigned pathBufferSize = 261;      // 260 characters and the terminator
constexpr unsigned entryNameBufferSize = 264; // a name of at most 200, or a target path
constexpr unsigned inflateWindowSize = 32768; // the decoder's sliding window
constexpr unsigned inflateWindowAlloc = 32776;
constexpr unsigned streamBufferSize = 2048; // EntryInput and EntryOutput pieces
constexpr unsigned streamBufferAlloc = 2068;
constexpr unsigned messageBufferSize = 500;
constexpr unsigned customCaptionSize = 65;
constexpr unsigned infoTextSize = 512;
constexpr unsigned startupQuestionSize = 514;

// A frame that a RunAbort can unwind to (the start-up frame or the run frame).
// The jump buffer is the one __builtin_setjmp / __builtin_longjmp use: no C
// runtime is involved, so the stub stays free of it.
struct AbortFrame {
    void* jumpBuffer[5];
};

struct SfxState {
    // --- process, command line, options (startup/main_routine) ---
    HINSTANCE moduleInstance;
    int useCodePageFont;
    HFONT codePageFont;
    HCURSOR waitCursor;
    HCURSOR arrowCursor;
    HMODULE shellLibrary;
    FARPROC SHBrowseForFolder; // each may be none
    FARPROC SHGetMalloc;
    FARPROC SHGetPathFromIDList;
    char* customCaption;   // 65-byte global block
    char* infoText;        // 512-byte global block
    char* messageBuffer;   // 500-byte global block
    char* startupQuestion; // 514-byte global block, or none
    char exePath[pathBufferSize];
    int newShell;
    int unattended;

    // --- message catalogue (catalogue/) ---
    char* catalogueBlock; // 5,619-byte global block, or none before buildCatalogue

    // --- fatal errors and frames (base/abort) ---
    int runBusy;              // 1 exactly while a run frame is active
    AbortFrame* startupFrame; // bottom of the frame stack
    AbortFrame* runFrame;     // top while a run is active, else none
    int abortCode;            // the code the last RunAbort carried
    int exitCode;             // exitCompleted, exitStopped or exitFailed (base/abort.h)

    // --- the password prompt (ui/password) ---
    char* password; // global block of its length plus one, or none

    // --- main dialog and meter (ui/) ---
    HWND mainDialog;
    int meterShown;
    UINT_PTR meterTimer;
};

// The one instance.
extern SfxState sfx;

// The stub's own ParameterBlock, in initialised data where the builder finds
// and patches it. Read at run time, never written.
extern ParameterBlock parameterBlock;
