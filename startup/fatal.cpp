/*
 * Reports failures and unwinds to a frame saved in sfx. The reporting functions format into the
 * shared sfx.messageBuffer if needed, show a box and end in raiseRunAbort, which stores the code
 * and jumps. runExtraction sets the run frame, walks the archive and turns such a jump into its
 * return value.
 */
#include "fatal.h"

#include "catalogue/catalogue.h"
#include "../extract/extract.h"
#include "sfx_state.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __asan_handle_no_return();
#endif

const char programTitle[] = "Tolvex Self-Extractor";
const char headerCorruptText[] =
    "Tolvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

[[noreturn]] void raiseRunAbort(int code) {
    // The jump itself only delivers 1, so the real code travels through sfx.
    sfx.abortCode = code;
    AbortFrame* frame = sfx.runFrame;
    if (!frame) {
        // Outside a run the start-up frame receives the unwind and the program
        // ends. With the dialog open that would mean jumping out through the
        // window system's own frames, so end the process here instead.
        if (sfx.mainDialog || !sfx.startupFrame) ExitProcess(0);
        frame = sfx.startupFrame;
    }
#if defined(__SANITIZE_ADDRESS__)
    __asan_handle_no_return();
#endif
    __builtin_longjmp(frame->jumpBuffer, 1);
}

[[noreturn]] void abortRun() {
    raiseRunAbort(abortGiveUp);
}

[[noreturn]] void fatalError(const char* text) {
    messageBox(text, MB_ICONERROR);
    raiseRunAbort(abortGiveUp);
}

[[noreturn]] void headerCorrupt() {
    fatalError(headerCorruptText);
}

[[noreturn]] void fatalMessage(int message) {
    fatalError(catalogueText(message));
}

// The catalogue entry must hold exactly one %s.
[[noreturn]] void fatalErrorWith(int message, const char* text) {
    wsprintfA(sfx.messageBuffer, catalogueText(message), text);
    fatalError(sfx.messageBuffer);
}

[[noreturn]] void readError(int code) {
    int n = wsprintfA(sfx.messageBuffer, catalogueText(msgReadError), sfx.exePath);
    // n is the length already written, so the suffix overwrites the terminator and extends the
    // same text.
    wsprintfA(sfx.messageBuffer + n, " <%d>", code);
    fatalError(sfx.messageBuffer);
}

int messageBox(const char* text, unsigned style) {
    return MessageBoxA(sfx.mainDialog, text, programTitle, style);
}

bool confirmBox(const char* text) {
    return messageBox(text, MB_OKCANCEL) == IDOK;
}

int runExtraction() {
    AbortFrame frame;
    sfx.runBusy = 1;
    sfx.runFrame = &frame;
    // Volatile so that its value survives the second return of __builtin_setjmp.
    volatile int result = 0;
    if (__builtin_setjmp(frame.jumpBuffer) == 0) {
        SetCursor(sfx.waitCursor);
        if (sfx.multiDisk) requestDisk(1, sfx.partsNamedExe);
        // A .ZIP part starts with the archive and is read from its first byte.
        if (!sfx.multiDisk || sfx.partsNamedExe) {
            LONG offset = static_cast<LONG>(parameterBlock.archiveOffset);
            if (_llseek(sfx.archiveFile, offset, FILE_BEGIN) != offset) fatalMessage(msgIoError);
        }
        walkArchive();
        result = 0;
    } else {
        result = sfx.abortCode;
        // The jump skipped whatever walkArchive had left to do, so an output file still open is
        // closed here.
        if (sfx.outputFile) {
            _lclose(sfx.outputFile);
            sfx.outputFile = 0;
        }
    }
    SetCursor(sfx.arrowCursor);
    sfx.runBusy = 0;
    // The frame dies with this function, so later aborts must not find it.
    sfx.runFrame = nullptr;
    return result;
}
