// Recording doubles of the window-system calls of the main dialog, the meter
// and the extraction pump: a scripted message queue, timers, window words and
// a device context that remembers its colours, font and text outputs.
#include "host_internal.h"
#include "ui_control.h"

#include <deque>
#include <map>
#include <utility>

namespace {

std::deque<MSG> messageQueue;
int screenWidth, screenHeight;
std::map<HWND, RECT> windowRects;
HWND lastActivePopup;
bool timerResultSet;
UINT_PTR timerResult;
std::map<HWND, bool> disabledWindows;
std::map<HWND, std::string> windowTexts;
WNDCLASSA lastClass;
std::map<std::pair<HWND, int>, WORD> windowWords;
std::map<std::pair<HWND, int>, LONG_PTR> windowLongs;
std::map<int, bool> keysDown;

int displayDpi;
bool extentFails;
uintptr_t nextDc;
struct DcState {
    HGDIOBJ selected;
    COLORREF background, foreground;
    UINT align;
};
std::map<HDC, DcState> dcStates;
std::vector<host::TextOut> textOutLog;

const HGDIOBJ systemFont = HGDIOBJ(uintptr_t(0x5F00));
const RECT defaultRect = {0, 0, 300, 200};

void record(const char* name, HWND window, UINT message = 0, WPARAM wParam = 0, LPARAM lParam = 0,
            std::string text = "") {
    host::detail::recordCall({name, window, 0, message, wParam, lParam, std::move(text)});
}

DcState& dcState(HDC dc) {
    auto it = dcStates.find(dc);
    if (it == dcStates.end()) it = dcStates.emplace(dc, DcState{systemFont, 0xFFFFFF, 0, 0}).first;
    return it->second;
}

HDC newDc() {
    return HDC(nextDc += 0x10);
}

} // namespace

void host::detail::resetUi() {
    messageQueue.clear();
    screenWidth = 1024;
    screenHeight = 768;
    windowRects.clear();
    lastActivePopup = nullptr;
    timerResultSet = false;
    timerResult = 0;
    disabledWindows.clear();
    windowTexts.clear();
    lastClass = WNDCLASSA{};
    windowWords.clear();
    windowLongs.clear();
    keysDown.clear();
    displayDpi = 96;
    extentFails = false;
    nextDc = 0xDC0000;
    dcStates.clear();
    textOutLog.clear();
}

namespace host {

void queueMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    messageQueue.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
}
size_t queuedMessages() {
    return messageQueue.size();
}
void setScreenSize(int width, int height) {
    screenWidth = width;
    screenHeight = height;
}
void setWindowRect(HWND window, RECT rect) {
    windowRects[window] = rect;
}
void setKeyDown(int virtualKey, bool down) {
    keysDown[virtualKey] = down;
}
void setLastActivePopup(HWND popup) {
    lastActivePopup = popup;
}
void setTimerResult(UINT_PTR result) {
    timerResultSet = true;
    timerResult = result;
}
bool windowEnabled(HWND window) {
    return !disabledWindows[window];
}
std::string windowText(HWND window) {
    return windowTexts[window];
}
const WNDCLASSA& registeredClass() {
    return lastClass;
}
void setDisplayDpi(int dpi) {
    displayDpi = dpi;
}
void setTextExtentFails(bool fails) {
    extentFails = fails;
}
const std::vector<TextOut>& textOuts() {
    return textOutLog;
}
HGDIOBJ selectedObject(HDC dc) {
    return dcState(dc).selected;
}

} // namespace host

// ---- windows ----

static RECT rectOf(HWND window) {
    auto it = windowRects.find(window);
    return it == windowRects.end() ? defaultRect : it->second;
}

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
    HOST_CALL("GetWindowRect");
    host::detail::enterCall(hostCall_);
    *rect = rectOf(window);
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
    HOST_CALL("GetClientRect");
    host::detail::enterCall(hostCall_);
    RECT r = rectOf(window);
    *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
    HOST_CALL("GetSystemMetrics");
    host::detail::enterCall(hostCall_);
    return index == SM_CXSCREEN ? screenWidth : index == SM_CYSCREEN ? screenHeight : 0;
}

BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    HOST_CALL("SetWindowPos");
    host::detail::enterCall(hostCall_);
    // x and y travel in wParam and lParam, the flags in message.
    record("SetWindowPos", window, flags, WPARAM(intptr_t(x)), LPARAM(y),
           insertAfter ? "after" : "");
    RECT r = rectOf(window);
    if (!(flags & SWP_NOSIZE)) r = RECT{r.left, r.top, r.left + cx, r.top + cy};
    windowRects[window] = RECT{x, y, x + r.right - r.left, y + r.bottom - r.top};
    return TRUE;
}

BOOL WINAPI DestroyWindow(HWND window) {
    HOST_CALL("DestroyWindow");
    host::detail::enterCall(hostCall_);
    record("DestroyWindow", window);
    return window != nullptr;
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
    HOST_CALL("SetWindowTextA");
    host::detail::enterCall(hostCall_);
    record("SetWindowTextA", window, 0, 0, 0, text ? text : "");
    windowTexts[window] = text ? text : "";
    return TRUE;
}

BOOL WINAPI SetForegroundWindow(HWND window) {
    HOST_CALL("SetForegroundWindow");
    host::detail::enterCall(hostCall_);
    record("SetForegroundWindow", window);
    return TRUE;
}

HWND WINAPI SetActiveWindow(HWND window) {
    HOST_CALL("SetActiveWindow");
    host::detail::enterCall(hostCall_);
    record("SetActiveWindow", window);
    return nullptr;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
    HOST_CALL("EnableWindow");
    host::detail::enterCall(hostCall_);
    record("EnableWindow", window, 0, WPARAM(enable));
    bool wasDisabled = disabledWindows[window];
    disabledWindows[window] = !enable;
    return wasDisabled;
}

HWND WINAPI GetParent(HWND window) {
    HOST_CALL("GetParent");
    host::detail::enterCall(hostCall_);
    return host::parentOf(window);
}

SHORT WINAPI GetKeyState(int virtualKey) {
    HOST_CALL("GetKeyState");
    host::detail::enterCall(hostCall_);
    record("GetKeyState", nullptr, 0, WPARAM(virtualKey));
    return keysDown[virtualKey] ? SHORT(0x8000) : SHORT(0);
}

HWND WINAPI GetLastActivePopup(HWND window) {
    HOST_CALL("GetLastActivePopup");
    host::detail::enterCall(hostCall_);
    return lastActivePopup ? lastActivePopup : window;
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC callback) {
    HOST_CALL("SetTimer");
    host::detail::enterCall(hostCall_);
    record("SetTimer", window, period, id, LPARAM(callback != nullptr));
    return timerResultSet ? timerResult : id;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
    HOST_CALL("KillTimer");
    host::detail::enterCall(hostCall_);
    record("KillTimer", window, 0, id);
    return TRUE;
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
    HOST_CALL("RegisterClassA");
    host::detail::enterCall(hostCall_);
    lastClass = *windowClass;
    record("RegisterClassA", nullptr, 0, 0, 0,
           windowClass->lpszClassName ? windowClass->lpszClassName : "");
    return 0xC001;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HOST_CALL("DefWindowProcA");
    host::detail::enterCall(hostCall_);
    record("DefWindowProcA", window, message, wParam, lParam);
    return 0;
}

WORD WINAPI GetWindowWord(HWND window, int offset) {
    HOST_CALL("GetWindowWord");
    host::detail::enterCall(hostCall_);
    return windowWords[{window, offset}];
}

WORD WINAPI SetWindowWord(HWND window, int offset, WORD value) {
    HOST_CALL("SetWindowWord");
    host::detail::enterCall(hostCall_);
    record("SetWindowWord", window, 0, WPARAM(offset), LPARAM(value));
    return std::exchange(windowWords[{window, offset}], value);
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index) {
    HOST_CALL("GetWindowLongPtrA");
    host::detail::enterCall(hostCall_);
    auto found = windowLongs.find({window, index});
    return found == windowLongs.end() ? 0 : found->second;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    HOST_CALL("SetWindowLongPtrA");
    host::detail::enterCall(hostCall_);
    record("SetWindowLongPtrA", window, 0, WPARAM(index), LPARAM(value));
    return std::exchange(windowLongs[{window, index}], value);
}

// ---- the message queue ----

BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove) {
    HOST_CALL("PeekMessageA");
    host::detail::enterCall(hostCall_);
    (void)window;
    (void)first;
    (void)last;
    if (messageQueue.empty()) return FALSE;
    *message = messageQueue.front();
    if (remove & PM_REMOVE) messageQueue.pop_front();
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* message) {
    HOST_CALL("TranslateMessage");
    host::detail::enterCall(hostCall_);
    record("TranslateMessage", message->hwnd, message->message, message->wParam, message->lParam);
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* message) {
    HOST_CALL("DispatchMessageA");
    host::detail::enterCall(hostCall_);
    record("DispatchMessageA", message->hwnd, message->message, message->wParam, message->lParam);
    return 0;
}

// ---- painting ----

HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT* paint) {
    HOST_CALL("BeginPaint");
    host::detail::enterCall(hostCall_);
    record("BeginPaint", window);
    *paint = PAINTSTRUCT{};
    paint->hdc = newDc();
    paint->rcPaint = rectOf(window);
    return paint->hdc;
}

BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint) {
    HOST_CALL("EndPaint");
    host::detail::enterCall(hostCall_);
    record("EndPaint", window, 0, WPARAM(paint->hdc));
    return TRUE;
}

HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const void* mode) {
    HOST_CALL("CreateDCA");
    host::detail::enterCall(hostCall_);
    (void)device;
    (void)port;
    (void)mode;
    HDC dc = newDc();
    record("CreateDCA", nullptr, 0, WPARAM(dc), 0, driver ? driver : "");
    return dc;
}

BOOL WINAPI DeleteDC(HDC dc) {
    HOST_CALL("DeleteDC");
    host::detail::enterCall(hostCall_);
    record("DeleteDC", nullptr, 0, WPARAM(dc));
    dcStates.erase(dc);
    return TRUE;
}

int WINAPI GetDeviceCaps(HDC dc, int index) {
    HOST_CALL("GetDeviceCaps");
    host::detail::enterCall(hostCall_);
    (void)dc;
    return index == LOGPIXELSY ? displayDpi : 0;
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
    HOST_CALL("SelectObject");
    host::detail::enterCall(hostCall_);
    record("SelectObject", nullptr, 0, WPARAM(dc), LPARAM(object));
    if (!object) return nullptr;
    DcState& state = dcState(dc);
    return std::exchange(state.selected, object);
}

UINT WINAPI SetTextAlign(HDC dc, UINT align) {
    HOST_CALL("SetTextAlign");
    host::detail::enterCall(hostCall_);
    return std::exchange(dcState(dc).align, align);
}

COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour) {
    HOST_CALL("SetBkColor");
    host::detail::enterCall(hostCall_);
    return std::exchange(dcState(dc).background, colour);
}

COLORREF WINAPI GetBkColor(HDC dc) {
    HOST_CALL("GetBkColor");
    host::detail::enterCall(hostCall_);
    return dcState(dc).background;
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour) {
    HOST_CALL("SetTextColor");
    host::detail::enterCall(hostCall_);
    return std::exchange(dcState(dc).foreground, colour);
}

DWORD WINAPI GetSysColor(int index) {
    HOST_CALL("GetSysColor");
    host::detail::enterCall(hostCall_);
    return 0x100000u + DWORD(index); // distinct for every index
}

BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size) {
    HOST_CALL("GetTextExtentPoint32A");
    host::detail::enterCall(hostCall_);
    (void)dc;
    (void)text;
    if (extentFails) return FALSE;
    *size = SIZE{6 * length, 13};
    return TRUE;
}

// Both text outputs, their text in UTF-8 for the wide one.
static void logTextOut(const char* call, HDC dc, int x, int y, UINT options, const RECT* rect,
                       const std::string& text) {
    const DcState& state = dcState(dc);
    textOutLog.push_back({x, y, options, rect ? *rect : RECT{}, text, state.background,
                          state.foreground, state.selected});
    record(call, nullptr, options, WPARAM(dc), 0, text);
}

BOOL WINAPI ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text,
                        UINT length, const INT* spacing) {
    HOST_CALL("ExtTextOutW");
    host::detail::enterCall(hostCall_);
    (void)spacing;
    logTextOut("ExtTextOutW", dc, x, y, options, rect, host::detail::utf8Of(text, int(length)));
    return TRUE;
}

BOOL WINAPI ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text,
                        UINT length, const INT* spacing) {
    HOST_CALL("ExtTextOutA");
    host::detail::enterCall(hostCall_);
    (void)spacing;
    logTextOut("ExtTextOutA", dc, x, y, options, rect, std::string(text, length));
    return TRUE;
}
