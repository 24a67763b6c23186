// The window system as recording doubles: message boxes answered by a scripted
// user, cursors, fonts, modal dialogs driven by a test hook, and control calls.
//
// To add a call: declare it in win32_host.h, then write it here as
//     HOST_CALL("Name"); record({"Name", window, id, message, wParam, lParam, text});
// and give it the result the logic expects; tests read it through host::calls().
#include "host_internal.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <set>

namespace {

// Boxes in the order their answers were settled; showBox adds each one only after its answer is
// known.
std::vector<host::Box> boxLog;
std::deque<int> boxAnswers;
std::function<int(const host::Box&)> boxHook;

std::vector<host::Call> callLog;
HCURSOR cursor;
std::vector<LOGFONTA> fontLog;
// Last font handle given out; it steps by 0x10 before use, so the first font after a reset is
// 0xF0010.
uintptr_t nextFont;

std::vector<host::Dialog> dialogLog;
std::function<INT_PTR(host::Dialog&)> dialogHook;
std::deque<INT_PTR> dialogResults;
uintptr_t nextWindow;
// What EndDialog left for a running dialog; result counts only when ended is true, so ending with
// 0 differs from not ending.
struct Ending {
    bool ended;
    INT_PTR result;
};
std::map<HWND, Ending> openDialogs; // dialogs whose DialogBoxIndirectParamA runs
// One handle per dialog and id, made at the first GetDlgItem, so repeated lookups return the same
// window.
std::map<std::pair<HWND, int>, HWND> controls;
std::map<HWND, HWND> parents;
// Keyed by id alone: an id marked here is missing from every dialog.
std::set<int> absentControls;
std::function<LRESULT(const host::Call&)> messageHook;
// Also keyed by id alone, so two dialogs using the same id share one text.
std::map<int, std::string> itemTexts;

const HCURSOR arrowCursor = HCURSOR(uintptr_t(0xC0010));
const HCURSOR waitCursor = HCURSOR(uintptr_t(0xC0020));

void record(host::Call call) {
    callLog.push_back(std::move(call));
}

// Steps before returning, so handles are distinct and non-null until the next reset: 0xD0010,
// 0xD0020 and so on, shared by dialogs and controls.
HWND newWindow() {
    return HWND(nextWindow += 0x10);
}

// The low four bits of the style select the button set and the rest is ignored: MB_YESNO |
// MB_ICONERROR is 0x14, masked to 4, which gives IDYES. MB_OK and MB_OKCANCEL take the default.
int firstButton(UINT style) {
    switch (style & 0x0F) {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case 5: // MB_RETRYCANCEL
        return IDRETRY;
    default:
        return IDOK;
    }
}

} // namespace

void host::detail::recordCall(host::Call call) {
    record(std::move(call));
}

// Returns all state above to its start. The handle counters restart too, so a handle kept from
// before a reset can equal a new one.
void host::detail::resetWindows() {
    boxLog.clear();
    boxAnswers.clear();
    boxHook = nullptr;
    callLog.clear();
    cursor = nullptr;
    fontLog.clear();
    nextFont = 0xF0000;
    dialogLog.clear();
    dialogHook = nullptr;
    dialogResults.clear();
    nextWindow = 0xD0000;
    openDialogs.clear();
    controls.clear();
    parents.clear();
    absentControls.clear();
    messageHook = nullptr;
    itemTexts.clear();
}

namespace host {

// Answers are used first in, first out. A queued 0 is consumed but counts as no answer, so that
// box gets its first button.
void answerNextBox(int answer) {
    boxAnswers.push_back(answer);
}
void setBoxHook(std::function<int(const Box&)> hook) {
    boxHook = std::move(hook);
}
// The reference follows the live log; references to single elements may dangle once another box is
// added.
const std::vector<Box>& boxes() {
    return boxLog;
}

const std::vector<Call>& calls() {
    return callLog;
}
std::vector<Call> callsNamed(const std::string& name) {
    std::vector<Call> found;
    std::copy_if(callLog.begin(), callLog.end(), std::back_inserter(found),
                 [&](const Call& c) { return c.name == name; });
    return found;
}

HCURSOR currentCursor() {
    return cursor;
}
const std::vector<LOGFONTA>& fonts() {
    return fontLog;
}

// A dialog is logged when it closes, so a nested one comes before its owner and a running one is
// not listed yet.
const std::vector<Dialog>& dialogs() {
    return dialogLog;
}
void setDialogHook(std::function<INT_PTR(Dialog&)> hook) {
    dialogHook = std::move(hook);
}
// Results queued here are used only while no dialog hook is set.
void queueDialogResult(INT_PTR result) {
    dialogResults.push_back(result);
}
void markControlAbsent(int id) {
    absentControls.insert(id);
}
HWND parentOf(HWND window) {
    auto it = parents.find(window);
    return it == parents.end() ? nullptr : it->second;
}
void setMessageHook(std::function<LRESULT(const Call&)> hook) {
    messageHook = std::move(hook);
}
// Sets the text without adding to the call log, unlike SetDlgItemTextA.
void setDlgItemText(int id, const std::string& text) {
    itemTexts[id] = text;
}
std::string dlgItemText(int id) {
    auto it = itemTexts.find(id);
    return it == itemTexts.end() ? "" : it->second;
}

} // namespace host

// ---- message boxes ----

namespace {

// Settles the answer in order: the hook, then the queue, then the first button. A hook returning 0
// passes the box on, and a non-zero hook answer leaves the queue untouched.
int showBox(host::Box box) {
    int answer = boxHook ? boxHook(box) : 0;
    if (!answer && !boxAnswers.empty()) {
        answer = boxAnswers.front();
        boxAnswers.pop_front();
    }
    if (!answer) answer = firstButton(box.style);
    box.answer = answer;
    boxLog.push_back(box);
    return answer;
}

} // namespace

int host::detail::wideMessageBox(HWND owner, const std::string& text, const std::string& caption,
                                 UINT style) {
    HOST_CALL("MessageBoxW");
    host::detail::enterCall(hostCall_);
    return showBox({owner, text, caption, style, 0, true});
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    HOST_CALL("MessageBoxA");
    host::detail::enterCall(hostCall_);
    return showBox({owner, text ? text : "", caption ? caption : "", style, 0});
}

// ---- cursors and fonts ----

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    HOST_CALL("LoadCursorA");
    host::detail::enterCall(hostCall_);
    // System cursor names are small integers carried in the pointer, so the id field receives the
    // number itself.
    record({"LoadCursorA", nullptr, int(uintptr_t(name)), 0, 0, 0, ""});
    if (instance) return nullptr;
    if (name == IDC_WAIT) return waitCursor;
    if (name == IDC_ARROW) return arrowCursor;
    return nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR newCursor) {
    HOST_CALL("SetCursor");
    host::detail::enterCall(hostCall_);
    record({"SetCursor", nullptr, 0, 0, WPARAM(newCursor), 0, ""});
    HCURSOR previous = cursor;
    cursor = newCursor;
    return previous;
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* font) {
    HOST_CALL("CreateFontIndirectA");
    host::detail::enterCall(hostCall_);
    // A null font returns before either log is touched.
    if (!font) return nullptr;
    fontLog.push_back(*font);
    record({"CreateFontIndirectA", nullptr, 0, 0, 0, 0, std::string(font->lfFaceName)});
    return HFONT(nextFont += 0x10);
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    HOST_CALL("DeleteObject");
    host::detail::enterCall(hostCall_);
    record({"DeleteObject", nullptr, 0, 0, WPARAM(object), 0, ""});
    // Succeeds for any non-null handle; handles are not tracked, so a repeated delete shows only
    // in the call log.
    return object != nullptr;
}

// ---- dialogs ----

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA templ, HWND owner,
                                       DLGPROC procedure, LPARAM parameter) {
    HOST_CALL("DialogBoxIndirectParamA");
    host::detail::enterCall(hostCall_);
    host::Dialog dialog{instance, {}, owner, procedure, parameter, newWindow(), false, 0};
    if (templ) {
        // Copy no further than the memory block that holds the template.
        size_t n = host::detail::blockBytesFrom(templ);
        // A size of 0 from blockBytesFrom selects the full 1024, so the template must then have
        // that many readable bytes. Otherwise 300 copies 300 and 5000 is cut to 1024.
        n = n ? std::min<size_t>(n, 1024) : 1024;
        const BYTE* bytes = reinterpret_cast<const BYTE*>(templ);
        dialog.templateBytes.assign(bytes, bytes + n);
    }
    record({"DialogBoxIndirectParamA", dialog.window, 0, 0, 0, parameter, ""});
    INT_PTR result = 0;
    if (dialogHook) {
        // Must be entered before the hook runs, because EndDialog succeeds only for windows found
        // in this map.
        openDialogs[dialog.window] = {false, 0};
        result = dialogHook(dialog);
        const Ending ending = openDialogs[dialog.window];
        openDialogs.erase(dialog.window);
        // A result given through EndDialog replaces the hook's return value, even when it is 0.
        if (ending.ended) {
            dialog.ended = true;
            result = ending.result;
        }
    } else if (!dialogResults.empty()) {
        result = dialogResults.front();
        dialogResults.pop_front();
    }
    dialog.result = result;
    dialogLog.push_back(std::move(dialog));
    return result;
}

BOOL WINAPI EndDialog(HWND window, INT_PTR result) {
    HOST_CALL("EndDialog");
    host::detail::enterCall(hostCall_);
    record({"EndDialog", window, 0, 0, WPARAM(result), 0, ""});
    auto it = openDialogs.find(window);
    if (it == openDialogs.end()) return FALSE;
    // Only notes the ending: the dialog goes on until its hook returns, and a second call
    // overwrites the first result.
    it->second = {true, result};
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
    HOST_CALL("GetDlgItem");
    host::detail::enterCall(hostCall_);
    if (!dialog || absentControls.count(id)) return nullptr;
    // The lookup inserts a null handle for a new pair, and the reference lets the lines below fill
    // that slot in place.
    HWND& control = controls[{dialog, id}];
    if (!control) {
        control = newWindow();
        parents[control] = dialog;
    }
    return control;
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HOST_CALL("SendMessageA");
    host::detail::enterCall(hostCall_);
    // The hook gets this local copy, not the log's element, because calls made inside the hook can
    // grow the log and move its elements. Recording first keeps the outer call ahead of those
    // inner ones.
    host::Call call{"SendMessageA", window, 0, message, wParam, lParam, ""};
    record(call);
    return messageHook ? messageHook(call) : 0;
}

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
    HOST_CALL("SendDlgItemMessageA");
    host::detail::enterCall(hostCall_);
    host::Call call{"SendDlgItemMessageA", dialog, id, message, wParam, lParam, ""};
    record(call);
    return messageHook ? messageHook(call) : 0;
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HOST_CALL("PostMessageA");
    host::detail::enterCall(hostCall_);
    host::Call call{"PostMessageA", window, 0, message, wParam, lParam, ""};
    record(call);
    // The hook runs at once, inside the post, and its result is dropped.
    if (messageHook) messageHook(call);
    return TRUE;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HOST_CALL("SetDlgItemTextA");
    host::detail::enterCall(hostCall_);
    record({"SetDlgItemTextA", dialog, id, 0, 0, 0, text ? text : ""});
    // The attempt is already recorded at this point, but the stored text stays unchanged.
    if (absentControls.count(id)) return FALSE;
    itemTexts[id] = text ? text : "";
    return TRUE;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
    HOST_CALL("GetDlgItemTextA");
    host::detail::enterCall(hostCall_);
    record({"GetDlgItemTextA", dialog, id, 0, 0, 0, ""});
    if (!text || size <= 0) return 0;
    // An id without a text gets an empty entry here, so the result is an empty string and 0.
    const std::string& stored = itemTexts[id];
    // One byte is kept for the terminator: with size 5, a stored "folder" gives n = 4, so the
    // caller receives "fold" and the return value 4.
    const size_t n = std::min(stored.size(), size_t(size - 1));
    std::memcpy(text, stored.data(), n);
    text[n] = 0;
    return UINT(n);
}

BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    HOST_CALL("InvalidateRect");
    host::detail::enterCall(hostCall_);
    // Only whether a rectangle was given is kept, not its coordinates.
    record({"InvalidateRect", window, 0, 0, WPARAM(rect != nullptr), LPARAM(erase), ""});
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND window) {
    HOST_CALL("UpdateWindow");
    host::detail::enterCall(hostCall_);
    record({"UpdateWindow", window, 0, 0, 0, 0, ""});
    return window != nullptr;
}

BOOL WINAPI ShowWindow(HWND window, int command) {
    HOST_CALL("ShowWindow");
    host::detail::enterCall(hostCall_);
    record({"ShowWindow", window, 0, 0, WPARAM(command), 0, ""});
    return FALSE; // the window was not visible before
}
