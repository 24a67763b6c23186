// The password prompt: asked once per Unzip when the archive (or the last
// entry of the previous run) is encrypted. Its template is a compressed block
// of its own, decoded each time the prompt is shown. The typed password stays
// in force for later runs until another OK replaces it; a password that is
// replaced or dropped is wiped before its block goes back to the heap.
#include "ui.h"

#include "../codec/memory.h"
#include "../extract/extract.h"
#include "../base/bytes.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"

constexpr int passwordTextLimit = 255; // 254 characters and the terminator

static const char noResourceMemoryText[] = "no memory for resources";

// The typed password: a global block of its length plus one, or none. It
// stays in force across runs until another OK replaces it.
static char* password;

// Zeros a secret. The empty asm statement tells the compiler the bytes are
// read afterwards, so the stores survive even on a buffer about to go out of
// scope.
static void wipe(char* secret, uint32_t n) {
    fillBytes(secret, 0, n);
    asm volatile("" : : "r"(secret) : "memory");
}

const char* storedPassword() {
    return password;
}

void forgetPassword() {
    if (!password) return;
    wipe(password, textLength(password));
    HGLOBAL handle = GlobalHandle(password);
    GlobalUnlock(handle);
    GlobalFree(handle);
    password = nullptr;
}

// OK: keeps the typed text as the password and ends the prompt; an empty edit,
// or a block that cannot be had, leaves the prompt open.
static void acceptPassword(HWND prompt) {
    char typed[passwordTextLimit];
    UINT length = GetDlgItemTextA(prompt, idPasswordEdit, typed, passwordTextLimit);
    if (length == 0) return;
    forgetPassword();
    password = static_cast<char*>(GlobalAlloc(GPTR, length + 1));
    if (password) copyBytes(password, typed, length);
    wipe(typed, sizeof typed);
    if (password) EndDialog(prompt, IDOK);
}

INT_PTR CALLBACK passwordDialogProc(HWND prompt, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG: {
        HFONT font = dialogState.setup.codePageFont;
        if (font) SendMessageA(prompt, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        centreOnScreen(prompt);
        return TRUE;
    }
    case WM_SETFONT: {
        // Only the edit takes the code-page font; the explanation keeps the template's.
        HFONT font = dialogState.setup.codePageFont;
        if (font) {
            HWND edit = GetDlgItem(prompt, idPasswordEdit);
            if (edit) SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (wParam == IDOK) {
            acceptPassword(prompt);
            return TRUE;
        }
        if (wParam == IDCANCEL) {
            EndDialog(prompt, 0); // the stored password stays as it is
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

bool askPassword(const MainDialog* dialog) {
    ExtractRun* run = dialog->run;
    run->password = password;
    if (!run->entryEncrypted) return true;
    uint8_t* decoded = static_cast<uint8_t*>(LocalAlloc(LPTR, passwordTemplateBlockSize));
    if (!decoded) fatalError(noResourceMemoryText);
    decodeIntoMemory(run->inflateWindow, passwordTemplateStream, passwordTemplateStreamLength,
                     decoded, passwordTemplateBlockSize);

    // The dialog manager gets a copy in a movable global block of its own.
    INT_PTR answer = -1; // not shown
    HGLOBAL handle = GlobalAlloc(GHND, passwordTemplateBlockSize);
    void* block = handle ? GlobalLock(handle) : nullptr;
    if (block) {
        copyBytes(block, decoded, passwordTemplateBlockSize);
        answer =
            DialogBoxIndirectParamA(dialog->setup.instance, static_cast<LPCDLGTEMPLATEA>(block),
                                    dialog->window, passwordDialogProc, 0);
        GlobalUnlock(handle);
    }
    if (handle) GlobalFree(handle);
    LocalFree(decoded);
    // A prompt that could not be shown (-1) starts no run: without a
    // password every encrypted entry would only fail on its own. Cancel is
    // the user stopping; a prompt that could not be shown is a failure.
    if (answer == IDOK) {
        run->password = password;
        return true;
    }
    setExitCode(answer == 0 ? exitStopped : exitFailed);
    return false;
}
