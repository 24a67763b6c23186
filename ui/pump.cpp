// The input pump that runs after every write of an extraction: it empties the
// thread's queue, keeps the wait cursor up, and turns a click or a key aimed
// at the main dialog into the question "Abort unzip operation?".
#include "ui.h"

#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"

constexpr DWORD keyTransitionBit = 0x80000000u; // bit 31 of a key message's lParam

static bool aimedAtDialog(HWND window, HWND dialog) {
    return window == dialog || GetParent(window) == dialog;
}

bool pumpMessages(const MainDialog* dialog) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        switch (message.message) {
        case WM_SETCURSOR:
        case WM_NCMOUSEMOVE:
        case WM_MOUSEMOVE:
            SetCursor(dialog->setup.waitCursor);
            break;
        case WM_CHAR:
            if (!(static_cast<DWORD>(message.lParam) & keyTransitionBit)) break;
            [[fallthrough]];
        case WM_VKEYTOITEM:
        case WM_KEYDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // The click or key itself is never dispatched; the rest of the
            // queue waits for the next call.
            if (aimedAtDialog(message.hwnd, dialog->window))
                return messageBox(catalogueText(msgAbortQuestion),
                                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
            break;
        default:
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return false;
}
