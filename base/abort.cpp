#include "abort.h"

#include "sfx_state.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __asan_handle_no_return();
#endif

const char programTitle[] = "Tolvex Self-Extractor";
const char headerCorruptText[] =
    "Tolvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char notEnoughMemoryText[] = "not enough memory";

[[noreturn]] void raiseRunAbort(int code) {
    sfx.abortCode = code;
    AbortFrame* frame = sfx.runFrame;
    if (!frame) {
        // Outside a run the start-up frame receives the unwind and the program
        // ends. With the dialog open that would mean jumping out through the
        // window system's own frames, so end the process here instead.
        if (sfx.mainDialog || !sfx.startupFrame) ExitProcess(static_cast<UINT>(sfx.exitCode));
        frame = sfx.startupFrame;
    }
#if defined(__SANITIZE_ADDRESS__)
    __asan_handle_no_return();
#endif
    __builtin_longjmp(frame->jumpBuffer, 1);
}

[[noreturn]] void abortRun() {
    sfx.exitCode = exitStopped;
    raiseRunAbort(abortGiveUp);
}

[[noreturn]] void cancelRun() {
    sfx.exitCode = exitStopped;
    raiseRunAbort(abortCancelled);
}

[[noreturn]] void fatalError(const char* text) {
    messageBox(text, MB_ICONERROR);
    sfx.exitCode = exitFailed;
    raiseRunAbort(abortGiveUp);
}

[[noreturn]] void headerCorrupt() {
    fatalError(headerCorruptText);
}

int messageBox(const char* text, unsigned style) {
    return MessageBoxA(sfx.mainDialog, text, programTitle, style);
}

bool confirmBox(const char* text) {
    return messageBox(text, MB_OKCANCEL) == IDOK;
}
