#include "abort.h"

#include "sizes.h"
#include "utf8.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __asan_handle_no_return();
#endif

const char programTitle[] = "Tolvex Self-Extractor";
const char headerCorruptText[] =
    "Tolvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char notEnoughMemoryText[] = "not enough memory";

namespace {

struct AbortState {
    AbortFrame* startupFrame; // bottom of the frame stack
    AbortFrame* runFrame;     // top while a run is active, else none
    int abortCode;            // the code the last RunAbort carried
    int exitCode;             // exitCompleted, exitStopped or exitFailed
    HWND owner;               // the main dialog once it exists
};

AbortState frames;

} // namespace

AbortFrame* setStartupFrame(AbortFrame* frame) {
    AbortFrame* replaced = frames.startupFrame;
    frames.startupFrame = frame;
    return replaced;
}

void openRunFrame(AbortFrame* frame) {
    frames.runFrame = frame;
}

void closeRunFrame() {
    frames.runFrame = nullptr;
}

bool runActive() {
    return frames.runFrame != nullptr;
}

int lastAbortCode() {
    return frames.abortCode;
}

int exitCode() {
    return frames.exitCode;
}

void setExitCode(int code) {
    frames.exitCode = code;
}

void setMessageOwner(HWND owner) {
    frames.owner = owner;
}

[[noreturn]] void raiseRunAbort(int code) {
    frames.abortCode = code;
    AbortFrame* frame = frames.runFrame;
    if (!frame) {
        // Outside a run the start-up frame receives the unwind and the program
        // ends. With the dialog open that would mean jumping out through the
        // window system's own frames, so end the process here instead.
        if (frames.owner || !frames.startupFrame) ExitProcess(static_cast<UINT>(frames.exitCode));
        frame = frames.startupFrame;
    }
#if defined(__SANITIZE_ADDRESS__)
    __asan_handle_no_return();
#endif
    __builtin_longjmp(frame->jumpBuffer, 1);
}

[[noreturn]] void abortRun() {
    frames.exitCode = exitStopped;
    raiseRunAbort(abortGiveUp);
}

[[noreturn]] void cancelRun() {
    frames.exitCode = exitStopped;
    raiseRunAbort(abortCancelled);
}

[[noreturn]] void fatalError(const char* text) {
    fatalErrorIn(text, 0);
}

[[noreturn]] void fatalErrorIn(const char* text, int utf8) {
    messageBoxIn(text, MB_ICONERROR, utf8);
    frames.exitCode = exitFailed;
    raiseRunAbort(abortGiveUp);
}

[[noreturn]] void headerCorrupt() {
    fatalError(headerCorruptText);
}

int messageBox(const char* text, unsigned style) {
    return messageBoxIn(text, style, 0);
}

int messageBoxIn(const char* text, unsigned style, int utf8) {
    uint16_t wide[messageBufferSize], title[sizeof programTitle];
    // The text holds names checked when they were taken, and fits; the title is ASCII.
    if (utf8 && utf8ToWide(text, wide, messageBufferSize) >= 0) {
        utf8ToWide(programTitle, title, sizeof programTitle);
        return MessageBoxW(frames.owner, reinterpret_cast<LPCWSTR>(wide),
                           reinterpret_cast<LPCWSTR>(title), style);
    }
    return MessageBoxA(frames.owner, text, programTitle, style);
}

bool confirmBox(const char* text) {
    return messageBox(text, MB_OKCANCEL) == IDOK;
}
