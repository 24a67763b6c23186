// The dialog logic on the host doubles: the pump's message classes and the
// abort question, the meter timer's rules, the meter's words and painting,
// the dialog's centring and the choice between timer and meter at Unzip.
// The dialog as a whole is tested for real under Wine (tests/wine).
#include "test_run.h"
#include "ui_fixture.h"

#include <algorithm>

namespace {

// ---- the pump ----

enum Target { toDialog, toControl, toOther };
// What the pump does with a message it has taken from the queue. A dropped one leaves no trace: no
// box, no dispatch and no cursor change.
enum Treatment { question, dispatched, waitCursorSet, dropped };
struct PumpCase {
    const char* what;
    UINT message;
    LPARAM lParam;
    Target target;
    Treatment treatment;
};

// Key presses and clicks lead to the abort question when they are meant for the dialog or one of
// its controls; the same messages for another window vanish. WM_CHAR asks only with bit 31 of
// lParam set. Releases, system keys, timer and paint messages are dispatched normally, so Alt+F4
// does not raise the question from the pump itself.
const PumpCase pumpCases[] = {
    {"key down on the dialog", WM_KEYDOWN, 0, toDialog, question},
    {"key down on the folder edit", WM_KEYDOWN, 0, toControl, question},
    {"click on a control", WM_LBUTTONDOWN, 0, toControl, question},
    {"double click", WM_LBUTTONDBLCLK, 0, toDialog, question},
    {"click on the title bar", WM_NCLBUTTONDOWN, 0, toDialog, question},
    {"double click on the title bar", WM_NCLBUTTONDBLCLK, 0, toDialog, question},
    {"list key", WM_VKEYTOITEM, 0, toControl, question},
    {"char with bit 31", WM_CHAR, LPARAM(0x80000000u), toControl, question},
    {"char without bit 31", WM_CHAR, 1, toControl, dropped},
    {"click on another window", WM_LBUTTONDOWN, 0, toOther, dropped},
    {"key on another window", WM_KEYDOWN, 0, toOther, dropped},
    {"mouse move", WM_MOUSEMOVE, 0, toControl, waitCursorSet},
    {"mouse move on the frame", WM_NCMOUSEMOVE, 0, toDialog, waitCursorSet},
    {"set cursor", WM_SETCURSOR, 0, toDialog, waitCursorSet},
    {"key up", WM_KEYUP, 0, toControl, dispatched},
    {"system key (Alt+F4)", WM_SYSKEYDOWN, 0, toDialog, dispatched},
    {"button up", WM_LBUTTONUP, 0, toControl, dispatched},
    {"timer", WM_TIMER, 0, toDialog, dispatched},
    {"paint", WM_PAINT, 0, toControl, dispatched},
};

TEST_F(Ui, PumpTreatsEachMessageClassAsItsTableSays) {
    for (const PumpCase& c : pumpCases) {
        SCOPED_TRACE(c.what);
        resetHost();
        // Looked up after resetHost, because the control's window must be the one the fresh host
        // layer knows.
        HWND target = c.target == toDialog    ? dialog
                      : c.target == toControl ? GetDlgItem(dialog, idFolderEdit)
                                              : otherWindow;
        host::queueMessage(target, c.message, 0, c.lParam);
        // The answer is prepared for every row but used only where a box appears. With No the pump
        // returns false, so one expectation serves all treatments.
        host::answerNextBox(IDNO);
        EXPECT_FALSE(pumpMessages(&dialogState));
        EXPECT_EQ(host::queuedMessages(), 0u);
        EXPECT_EQ(host::boxes().size(), c.treatment == question ? 1u : 0u);
        EXPECT_EQ(host::callsNamed("DispatchMessageA").size(), c.treatment == dispatched ? 1u : 0u);
        EXPECT_EQ(host::callsNamed("TranslateMessage").size(), c.treatment == dispatched ? 1u : 0u);
        // After a reset no cursor is set, so any treatment other than waitCursorSet must leave it
        // null.
        EXPECT_EQ(host::currentCursor(), c.treatment == waitCursorSet ? waitCursor : nullptr);
    }
}

TEST_F(Ui, AbortQuestionHasNoAsDefaultAndYesAbandons) {
    // The timer message comes before the key and is dispatched, which accounts for the single
    // DispatchMessageA below; the paint message behind the key stays queued.
    host::queueMessage(dialog, WM_TIMER);
    host::queueMessage(dialog, WM_KEYDOWN, 0x10); // Shift alone
    host::queueMessage(dialog, WM_PAINT);
    host::answerNextBox(IDYES);
    EXPECT_TRUE(pumpMessages(&dialogState));
    ASSERT_EQ(host::boxes().size(), 1u);
    const host::Box& box = host::boxes()[0];
    EXPECT_EQ(box.owner, dialog);
    EXPECT_EQ(box.text, "Abort unzip operation?");
    EXPECT_EQ(box.caption, "Tolvex Self-Extractor");
    // 0x124 is MB_YESNO (4), MB_ICONQUESTION (0x20) and MB_DEFBUTTON2 (0x100). The second button
    // is No, so pressing Enter by accident does not abandon the run.
    EXPECT_EQ(box.style, 0x124u);
    // The question stops the pump: what follows waits for the next call.
    EXPECT_EQ(host::queuedMessages(), 1u);
    EXPECT_EQ(host::callsNamed("DispatchMessageA").size(), 1u);
}

TEST_F(Ui, NoAtTheQuestionGoesOnAndLaterCallsEmptyTheQueue) {
    // The click uses up the first call even though the answer is No. The second call dispatches
    // the paint message, and the third finds nothing and returns false as well.
    host::queueMessage(dialog, WM_LBUTTONDOWN);
    host::queueMessage(dialog, WM_PAINT);
    host::answerNextBox(IDNO);
    EXPECT_FALSE(pumpMessages(&dialogState));
    EXPECT_EQ(host::queuedMessages(), 1u);
    EXPECT_FALSE(pumpMessages(&dialogState));
    EXPECT_EQ(host::queuedMessages(), 0u);
    EXPECT_FALSE(pumpMessages(&dialogState)); // empty queue
}

// ---- the meter timer ----

struct TickCase {
    const char* what;
    UINT_PTR timer;
    bool popupOpen;
    int runBusy;
    uint32_t bytesDone, total;
    bool killed, shown;
};

// The rows fit bytesDone < total / 3 in whole numbers: 999 is below 3000 / 3 = 1000, while 1000 is
// not. A total of 2 gives a third of 0, which no count can be below. The timer fires for one
// decision and is then killed, except while a message box is open: it stays alive so that a later
// tick can decide.
const TickCase tickCases[] = {
    {"early in a run", 69, false, 1, 999, 3000, true, true},
    {"a third done already", 69, false, 1, 1000, 3000, true, false},
    {"no run any more", 69, false, 0, 0, 3000, true, false},
    {"a message box is open", 69, true, 1, 0, 3000, false, false},
    {"another timer", 70, false, 1, 0, 3000, false, false},
    {"a total below 3 never shows", 69, false, 1, 0, 2, true, false},
};

TEST_F(Ui, MeterTimerShowsTheMeterOnlyEarlyInARun) {
    for (const TickCase& c : tickCases) {
        SCOPED_TRACE(c.what);
        resetHost();
        dialogState.meterShown = 0;
        dialogState.meterTimer = 69;
        // An open frame is what marks a run as active for the dialog. It lives in this iteration,
        // and the close at the end of the body comes before it goes out of scope.
        AbortFrame frame;
        if (c.runBusy) openRunFrame(&frame);
        testRun.bytesDone = c.bytesDone;
        dialogState.setup.totalUncompressed = c.total;
        // A popup other than the dialog stands for an open message box; null means there is none.
        host::setLastActivePopup(c.popupOpen ? otherWindow : nullptr);
        mainDialogProc(dialog, WM_TIMER, c.timer, 0);
        EXPECT_EQ(host::callsNamed("KillTimer").size(), c.killed ? 1u : 0u);
        EXPECT_EQ(dialogState.meterTimer, c.killed ? 0u : 69u);
        EXPECT_EQ(dialogState.meterShown, c.shown ? 1 : 0);
        // Meter and status line change places, so one call must show the first and another hide
        // the second.
        EXPECT_EQ(called("ShowWindow", GetDlgItem(dialog, idMeter), SW_SHOW), c.shown);
        EXPECT_EQ(called("ShowWindow", GetDlgItem(dialog, idStatusLine), SW_HIDE), c.shown);
        closeRunFrame();
    }
}

// ---- Unzip: timer or meter at once ----

struct MeterChoice {
    const char* what;
    uint32_t endOfCentral, flags;
    UINT_PTR timerResult;
    bool timerAsked, meterAtOnce;
};

// The limit is 0x80000 bytes: 0x7FFFF still gets the timer, 0x80000 gets the meter at once. A
// multi-disk set skips the timer whatever its size. A SetTimer result of 0 means failure, and then
// the meter is shown at once, since no tick would ever come to show it.
const MeterChoice meterChoices[] = {
    {"small archive", 0x7FFFF, 0, 69, true, false},
    {"512 KiB", 0x80000, 0, 69, false, true},
    {"multi-disk set", 0x1000, 0x1000, 69, false, true},
    {"the timer cannot start", 0x1000, 0, 0, true, true},
};

TEST_F(Ui, UnzipStartsTheTimerForSmallArchivesAndShowsTheMeterOtherwise) {
    for (const MeterChoice& c : meterChoices) {
        SCOPED_TRACE(c.what);
        resetHost();
        // The row's endOfCentral takes the place of the archive size, the value compared with the
        // limit.
        dialogState.setup.archiveSize = c.endOfCentral;
        testRun.multiDisk = (c.flags & flagMultiDisk) ? 1 : 0;
        host::setTimerResult(c.timerResult);
        host::setDlgItemText(idFolderEdit, "C:\\out");
        // Left-overs of an earlier run; the preparation must set the file count back to 0.
        testRun.filesDone = 7;
        testRun.bytesDone = 1234;
        // The run ends at once (no archive is open); only the preparation matters here.
        mainDialogProc(dialog, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(host::callsNamed("SetTimer").size(), c.timerAsked ? 1u : 0u);
        EXPECT_EQ(called("ShowWindow", GetDlgItem(dialog, idMeter), SW_SHOW), c.meterAtOnce);
        EXPECT_EQ(dialogState.meterShown, c.meterAtOnce ? 1 : 0);
        // The run ends before any tick, so its end must kill a timer that was really started. In
        // the row where SetTimer gives 0 there is nothing to kill.
        EXPECT_EQ(called("KillTimer", dialog, 69), c.timerAsked && c.timerResult);
        EXPECT_EQ(dialogState.meterTimer, 0u);
        EXPECT_EQ(testRun.filesDone, 0);
    }
}

// The run shows the wait cursor, and the arrow once it has ended, also when it
// ended early (no archive is open here, so it fails at once).
TEST_F(Ui, UnzipShowsTheWaitCursorForTheRunAndTheArrowAfterIt) {
    host::setDlgItemText(idFolderEdit, "C:\\out");
    mainDialogProc(dialog, WM_COMMAND, IDOK, 0);
    std::vector<host::Call> set = host::callsNamed("SetCursor");
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(HCURSOR(set[0].wParam), testRun.waitCursor);
    EXPECT_EQ(HCURSOR(set[1].wParam), testRun.arrowCursor);
    EXPECT_EQ(host::currentCursor(), testRun.arrowCursor);
}

TEST_F(Ui, UnzipWithAnEmptyFolderReportsNoFolderAndEnablesUnzipAgain) {
    host::setDlgItemText(idFolderEdit, "");
    mainDialogProc(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(host::boxes().size(), 1u);
    EXPECT_EQ(host::boxes()[0].text, "No folder specified.");
    EXPECT_EQ(host::boxes()[0].style, UINT(MB_ICONERROR));
    // The user can correct the folder and try again, as the dialog stays open and the button
    // works.
    EXPECT_TRUE(host::windowEnabled(GetDlgItem(dialog, IDOK)));
    EXPECT_TRUE(called("SendMessageA", dialog, IDCANCEL)); // DM_SETDEFID Close
    EXPECT_TRUE(host::callsNamed("SetTimer").empty());
    EXPECT_TRUE(host::callsNamed("EndDialog").empty());
}

// In a double-byte code page a folder whose character ends in the byte of a
// backslash cannot be used: the box says so, and no run starts.
TEST_F(Ui, UnzipRefusesAFolderWithUnsupportedCharacters) {
    // The pairs are the lead-byte ranges of code page 932. 0x83 lies in the first, so it takes the
    // following 0x5C with it as one character, although 0x5C alone is a backslash.
    host::setCodePage(932, {{0x81, 0x9F}, {0xE0, 0xFC}});
    host::setDlgItemText(idFolderEdit, "C:\\\x83\x5C");
    mainDialogProc(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(host::boxes().size(), 1u);
    EXPECT_EQ(host::boxes()[0].text,
              "The selected folder contains unsupported\ncharacters, please choose a different "
              "folder.");
    EXPECT_EQ(host::boxes()[0].style, UINT(MB_ICONERROR));
    EXPECT_EQ(host::boxes()[0].owner, dialog);
    EXPECT_TRUE(host::windowEnabled(GetDlgItem(dialog, IDOK)));
    EXPECT_TRUE(host::callsNamed("SetTimer").empty()) << "no run was prepared";
    EXPECT_TRUE(host::callsNamed("EndDialog").empty());

    // The same bytes in a single-byte code page are two characters, and fine
    // as far as this check goes: the run is prepared.
    resetHost();
    host::setDlgItemText(idFolderEdit, "C:\\\x83\x5C");
    mainDialogProc(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(host::callsNamed("SetTimer").empty());
}

TEST_F(Ui, CommandsWithANotificationCodeAreNoCommands) {
    // The high word of wParam carries the notification code. Here it is 0x0300, so the message
    // tells of a control's event even though the low word equals IDCANCEL.
    mainDialogProc(dialog, WM_COMMAND, (WPARAM(0x0300) << 16) | IDCANCEL, 0);
    EXPECT_TRUE(host::callsNamed("EndDialog").empty());
    // The same identifier with a high word of 0 does end the dialog, which shows that the code
    // alone made the difference above.
    mainDialogProc(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(host::callsNamed("EndDialog").size(), 1u);
}

// ---- initialisation ----

TEST_F(Ui, CentringTruncatesTowardZero) {
    // Screen and window sizes are chosen so that both differences are odd and negative, -1 and -3.
    // Halving them by an arithmetic shift would give -1 and -2 instead of 0 and -1.
    host::setScreenSize(300, 201);
    host::setWindowRect(dialog, RECT{10, 10, 311, 214}); // 301 x 204
    dialogState.setup.newShell = 1;
    mainDialogProc(dialog, WM_INITDIALOG, 0, LPARAM(&dialogState));
    auto moves = host::callsNamed("SetWindowPos");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(int(moves[0].wParam), 0);  // (300 - 301) / 2 is 0, not -1
    EXPECT_EQ(int(moves[0].lParam), -1); // (201 - 204) / 2
    // The host records the flags of SetWindowPos as the call's message. The window is moved
    // without resizing or activating it.
    EXPECT_EQ(moves[0].message, UINT(SWP_NOSIZE | SWP_NOACTIVATE));
}

TEST_F(Ui, BrowseIsDestroyedUnlessTheNewShellAndAllThreeEntriesExist) {
    // Just a non-null address with no function behind it: initialisation may test the entries but
    // must not call them.
    const FARPROC entry = FARPROC(uintptr_t(0x777000));
    struct {
        int newShell;
        bool entries;
        bool kept;
    } cases[] = {{1, true, true}, {0, true, false}, {1, false, false}};
    for (auto c : cases) {
        resetHost();
        dialogState.setup.newShell = c.newShell;
        dialogState.setup.SHBrowseForFolder = dialogState.setup.SHGetMalloc = entry;
        // One missing entry is enough to lose the button, so the third row leaves the other two in
        // place.
        dialogState.setup.SHGetPathFromIDList = c.entries ? entry : nullptr;
        mainDialogProc(dialog, WM_INITDIALOG, 0, LPARAM(&dialogState));
        EXPECT_EQ(host::callsNamed("DestroyWindow").size(), c.kept ? 0u : 1u);
    }
}

TEST_F(Ui, CodePageFontGoesToTheDialogAndOnlyToTheIntroAndTheStatusLine) {
    const HFONT font = HFONT(uintptr_t(0xF0F0));
    dialogState.setup.codePageFont = font;
    host::markControlAbsent(idIntroText);
    mainDialogProc(dialog, WM_INITDIALOG, 0, LPARAM(&dialogState));
    // Initialisation starts by giving the dialog itself the font.
    ASSERT_FALSE(host::calls().empty());
    // The order matters here: the first message sent must be the font for the dialog, before any
    // other that initialisation sends.
    auto sent = host::callsNamed("SendMessageA");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].window, dialog);
    EXPECT_EQ(sent[0].message, UINT(WM_SETFONT));
    EXPECT_EQ(sent[0].wParam, WPARAM(font));

    // The code page font assigned above is not set again, so this part relies on resetHost leaving
    // it in the dialog's setup.
    resetHost();
    host::markControlAbsent(idIntroText);
    // Given the font, the dialog passes it on to its intro text and status line and to no other
    // control.
    EXPECT_EQ(mainDialogProc(dialog, WM_SETFONT, WPARAM(font), TRUE), FALSE);
    sent = host::callsNamed("SendMessageA");
    ASSERT_EQ(sent.size(), 1u); // 101 is absent: only the status line
    EXPECT_EQ(sent[0].window, GetDlgItem(dialog, idStatusLine));
    EXPECT_EQ(sent[0].wParam, WPARAM(font));

    resetHost();
    // The font in wParam does not count by itself: without a code page font in the setup nothing
    // is passed on.
    dialogState.setup.codePageFont = nullptr; // a code page without the font
    mainDialogProc(dialog, WM_SETFONT, WPARAM(font), TRUE);
    EXPECT_TRUE(host::callsNamed("SendMessageA").empty());
}

// ---- the meter ----

class Meter : public Ui {
  protected:
    HWND meter = GetDlgItem(dialog, idMeter);

    void SetUp() override {
        Ui::SetUp();
        routeToMeter();
    }
    // Connects the host's meter control with the real window procedure. It must be called again
    // after each resetHost, which discards the hook, the window size and the old control window.
    void routeToMeter() {
        meter = GetDlgItem(dialog, idMeter); // the dialog's control, as the host knows it now
        // The host's SendMessageA does not run a window procedure by itself. Messages for the
        // meter go to meterWndProc, and others get 0.
        host::setMessageHook([this](const host::Call& c) -> LRESULT {
            if (c.name == "SendMessageA" && c.window == meter)
                return meterWndProc(meter, c.message, c.wParam, c.lParam);
            return 0;
        });
        // The expected positions below follow from this size: the fill ends at 200 * position /
        // range, and the height of 21 decides the text's y.
        host::setWindowRect(meter, RECT{0, 0, 200, 21});
    }
    // Sets the path of the current entry; the meter shows only its last part.
    static void copyText(const char* path) {
        std::string text(path);
        std::copy(text.begin(), text.end() + 1, testRun.entryDisplayName);
    }
    // Sets range and position, then paints once. The outputs collect in the host layer until it is
    // reset, so a second paint in one test needs resetHost and routeToMeter first.
    std::vector<host::TextOut> paint(WPARAM range, WPARAM position) {
        meterWndProc(meter, METER_SETRANGE, range, 0);
        meterWndProc(meter, METER_SETPOS, position, 0);
        meterWndProc(meter, WM_PAINT, 0, 0);
        return host::textOuts();
    }
};

TEST_F(Meter, CreationSetsRange100AndPosition50AndWordsAre16Bits) {
    meterWndProc(meter, WM_CREATE, 0, 0);
    EXPECT_EQ(meterWndProc(meter, METER_GETRANGE, 0, 0), 100);
    EXPECT_EQ(meterWndProc(meter, METER_GETPOS, 0, 0), 50);
    // Only the low 16 bits are stored: 0x12345 loses its leading 1 and reads back as 0x2345.
    meterWndProc(meter, METER_SETPOS, 0x12345, 0);
    EXPECT_EQ(meterWndProc(meter, METER_GETPOS, 0, 0), 0x2345);
    EXPECT_EQ(meterWndProc(meter, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
    EXPECT_TRUE(called("UpdateWindow", meter, 0)); // the Set messages repaint at once
}

TEST_F(Meter, PaintSplitsTheTextAtTheFillInExchangedColours) {
    copyText("C:\\a\\b\\file.txt");
    // 25 of 100 on a width of 200 puts the border at 50.
    auto outs = paint(100, 25);
    ASSERT_EQ(outs.size(), 2u);
    const DWORD highlight = GetSysColor(COLOR_HIGHLIGHT);
    const DWORD highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    EXPECT_EQ(outs[0].rect.left, 0);
    EXPECT_EQ(outs[0].rect.right, 50);
    EXPECT_EQ(outs[0].background, highlight);
    EXPECT_EQ(outs[0].foreground, highlightText);
    EXPECT_EQ(outs[1].rect.left, 50);
    EXPECT_EQ(outs[1].rect.right, 200);
    EXPECT_EQ(outs[1].background, highlightText);
    EXPECT_EQ(outs[1].foreground, highlight);
    // Both parts draw the whole text at the same place, and clipping cuts each to its own
    // rectangle. A letter lying across the border thus changes colour in the middle without
    // shifting.
    for (const auto& out : outs) {
        EXPECT_EQ(out.text, "Unzipping file.txt");
        EXPECT_EQ(out.x, 100);
        EXPECT_EQ(out.y, 2); // (21 - 13) / 4
        EXPECT_EQ(out.options, UINT(ETO_OPAQUE | ETO_CLIPPED));
        EXPECT_EQ(out.rect.bottom, 21);
    }
}

TEST_F(Meter, RangeZeroPaintsAnEmptyBarAndAPositionPastTheRangeAFullOne) {
    // A range of 0 must not be used as a divisor; the fill is 0 wide and the remaining part begins
    // at the left edge.
    auto empty = paint(0, 70);
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0].rect.right, 0);
    EXPECT_EQ(empty[1].rect.left, 0);
    resetHost();
    routeToMeter();
    auto full = paint(100, 150);
    ASSERT_EQ(full.size(), 2u);
    // 200 * 150 / 100 is 300, beyond the right edge of 200. The fill is not limited; the remaining
    // rectangle then runs from 300 to 200 and is empty.
    EXPECT_EQ(full[0].rect.right, 300);
    EXPECT_GE(full[1].rect.left, full[1].rect.right);
}

TEST_F(Meter, FontIsSixPointsAtTheDisplayResolutionAndLivesForOnePaint) {
    for (int dpi : {96, 120}) {
        resetHost();
        routeToMeter();
        host::setDisplayDpi(dpi);
        auto outs = paint(100, 10);
        ASSERT_EQ(host::fonts().size(), 1u);
        const LOGFONTA& font = host::fonts()[0];
        // Six points are 6 * dpi / 72 pixels, so 8 at 96 dpi and 10 at 120. A negative lfHeight
        // asks for the height of the characters rather than that of the cell.
        EXPECT_EQ(font.lfHeight, dpi == 96 ? -8 : -10);
        EXPECT_EQ(font.lfCharSet, 128);
        EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
        ASSERT_FALSE(outs.empty());
        EXPECT_EQ(host::callsNamed("DeleteObject").size(), 1u);
        // The deleted object must be the font the text was drawn with, so repeated painting does
        // not use up GDI objects.
        EXPECT_EQ(HGDIOBJ(host::callsNamed("DeleteObject")[0].wParam), outs[0].font);
    }
}

TEST_F(Meter, WithoutATextHeightOnlyTheRemainingPartIsDrawn) {
    // When the text cannot be measured the filled part is left out, but its width still counts:
    // the remaining part starts at 200 * 40 / 100 = 80.
    host::setTextExtentFails(true);
    auto outs = paint(100, 40);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].rect.left, 80);
}

TEST_F(Meter, ClassIsRegisteredWithFourExtraBytesAndNoBackground) {
    registerMeterClass(HINSTANCE(uintptr_t(0x400000)));
    const WNDCLASSA& c = host::registeredClass();
    EXPECT_STREQ(c.lpszClassName, "Meter");
    // The fill depends on the window's width, so any change of size must repaint the whole meter.
    EXPECT_EQ(c.style, UINT(CS_HREDRAW | CS_VREDRAW));
    // Room for two 16-bit words kept with the window.
    EXPECT_EQ(c.cbWndExtra, 4);
    // Without a background brush Windows does not erase the meter first; the two opaque rectangles
    // cover it, which avoids flicker.
    EXPECT_EQ(c.hbrBackground, nullptr);
    EXPECT_EQ(c.lpfnWndProc, &meterWndProc);
}

} // namespace
