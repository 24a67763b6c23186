// The knobs of the host doubles for the main dialog, the meter and the
// extraction pump (platform/host/ui_calls.cpp). Their calls are recorded in
// host::calls() like every other window-system call; host::reset() restores
// the defaults below.
#pragma once

#include "host_control.h"

namespace host {

// Messages PeekMessageA hands out, first in first out.
void queueMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
size_t queuedMessages();

// GetSystemMetrics(SM_CXSCREEN / SM_CYSCREEN); default 1024 x 768.
void setScreenSize(int width, int height);
// GetWindowRect and GetClientRect of a window; default (0, 0, 300, 200).
void setWindowRect(HWND window, RECT rect);
// Whether GetKeyState reports a key down (the high bit); every key starts up.
void setKeyDown(int virtualKey, bool down);
// What GetLastActivePopup answers from now on; none = the window itself.
void setLastActivePopup(HWND popup);
// SetTimer's result from now on; default: the timer id (started).
void setTimerResult(UINT_PTR result);
// Window enabled state as EnableWindow left it (windows start enabled).
bool windowEnabled(HWND window);
// The last SetWindowTextA text of a window.
std::string windowText(HWND window);
// The window class RegisterClassA received last (no class yet: style 0, no name).
const WNDCLASSA& registeredClass();

// Painting: GetDeviceCaps(LOGPIXELSY) (default 96); whether
// GetTextExtentPoint32A succeeds (default yes, "X" is 13 pixels high); whether
// CreateFontIndirectA-made fonts can be selected is not modelled.
void setDisplayDpi(int dpi);
void setTextExtentFails(bool fails);
// One ExtTextOutA call as drawn.
struct TextOut {
    int x, y;
    UINT options;
    RECT rect;
    std::string text;
    COLORREF background, foreground;
    HGDIOBJ font;
};
const std::vector<TextOut>& textOuts();
// The object currently selected into a device context, and the fonts deleted.
HGDIOBJ selectedObject(HDC dc);

} // namespace host
