// The password prompt: asked once per Unzip when the archive (or the last
// entry of the previous run) is encrypted. Its template is a compressed block
// of its own, decoded each time the prompt is shown. The typed password stays
// in force for later runs until another OK replaces it; a password that is
// replaced or dropped is wiped before its block goes back to the heap.
#include "ui.h"

#include "../codec/memory.h"
#include "../base/bytes.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"

constexpr int passwordTextLimit = 255; // 254 characters and the terminator

static const char noResourceMemoryText[] = "no memory for resources";

// Zeros a secret. The empty asm statement tells the compiler the bytes are
// read afterwards, so the stores survive even on a buffer about to go out of
// scope.
static void wipe(char* secret, uint32_t n) {
    fillBytes(secret, 0, n);
    asm volatile("" : : "r"(secret) : "memory");
}

void forgetPassword(MainDialog* dialog) {
    char* password = dialog->password;
    if (!password) return;
    wipe(password, textLength(password));
    HGLOBAL handle = GlobalHandle(password);
    GlobalUnlock(handle);
    GlobalFree(handle);
    dialog->password = nullptr;
}

// OK: keeps the typed text as the dialog's password and ends the prompt; an
// empty edit, or a block that cannot be had, leaves the prompt open.
static void acceptPassword(MainDialog* dialog, HWND prompt) {
    char typed[passwordTextLimit];
    UINT length = GetDlgItemTextA(prompt, idPasswordEdit, typed, passwordTextLimit);
    if (length == 0) return;
    forgetPassword(dialog);
    char* password = static_cast<char*>(GlobalAlloc(GPTR, length + 1));
    dialog->password = password;
    if (password) copyBytes(password, typed, length);
    wipe(typed, sizeof typed);
    if (password) EndDialog(prompt, IDOK);
}

INT_PTR CALLBACK passwordDialogProc(HWND prompt, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(prompt, DWLP_USER, lParam);
        HFONT font = reinterpret_cast<MainDialog*>(lParam)->setup.codePageFont;
        if (font) SendMessageA(prompt, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        centreOnScreen(prompt);
        return TRUE;
    }
    MainDialog* dialog = dialogRecord(prompt);
    // The template's font comes before WM_INITDIALOG, and before the controls.
    if (!dialog) return FALSE;
    switch (message) {
    case WM_SETFONT: {
        // Only the edit takes the code-page font; the explanation keeps the template's.
        HFONT font = dialog->setup.codePageFont;
        if (font) {
            HWND edit = GetDlgItem(prompt, idPasswordEdit);
            if (edit) SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (wParam == IDOK) {
            acceptPassword(dialog, prompt);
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

bool askPassword(MainDialog* dialog) {
    ExtractRun* run = dialog->run;
    run->password = dialog->password;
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
        answer = DialogBoxIndirectParamA(dialog->setup.instance,
                                         static_cast<LPCDLGTEMPLATEA>(block), dialog->window,
                                         passwordDialogProc, reinterpret_cast<LPARAM>(dialog));
        GlobalUnlock(handle);
    }
    if (handle) GlobalFree(handle);
    LocalFree(decoded);
    // A prompt that could not be shown (-1) starts no run: without a
    // password every encrypted entry would only fail on its own. Cancel is
    // the user stopping; a prompt that could not be shown is a failure.
    if (answer == IDOK) {
        run->password = dialog->password;
        return true;
    }
    setExitCode(answer == 0 ? exitStopped : exitFailed);
    return false;
}
