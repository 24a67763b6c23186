/* spy_target: a small dialog program that the tests of the Wine harness drive
 * through winspy (test-only). The static control 104 shows the command line.
 * Unzip asks "text=<folder field> checked=<check box>" (OK/Cancel, caption
 * "Result"); OK ends the program with 10 + the check box state, Cancel returns
 * to the dialog. Close (or closing the window) ends it with 7. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>

static INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    (void)l;
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, 104, GetCommandLineA());
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (LOWORD(w) == IDOK) {
        char folder[300];
        char text[400];
        int checked = IsDlgButtonChecked(dialog, 102) == BST_CHECKED;
        GetDlgItemTextA(dialog, 101, folder, sizeof folder);
        snprintf(text, sizeof text, "text=%s checked=%d", folder, checked);
        if (MessageBoxA(dialog, text, "Result", MB_OKCANCEL | MB_ICONINFORMATION) == IDOK)
            EndDialog(dialog, 10 + checked);
        return TRUE;
    }
    if (LOWORD(w) == IDCANCEL) {
        EndDialog(dialog, 7);
        return TRUE;
    }
    return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
    (void)previous;
    (void)line;
    (void)show;
    return (int)DialogBoxParamA(instance, MAKEINTRESOURCEA(1), NULL, dialogProc, 0);
}
