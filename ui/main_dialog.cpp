// The main dialog: the program's only window. Its Unzip command runs a whole
// extraction inside the command handler; a 500 ms timer decides whether the
// progress meter replaces the status line for that run.
#include "ui.h"

#include "../extract/extract.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"
#include "../base/sfx_state.h"

constexpr UINT_PTR meterTimerId = 69;
constexpr UINT meterTimerPeriod = 500;         // ms
constexpr uint32_t largeArchiveSize = 0x80000; // from here on the meter shows at once
constexpr unsigned introNameLimit = 24;        // longer base names are not quoted in 101
constexpr unsigned folderEditLimit = pathBufferSize - 1;

ExtractRun* dialogRun;

static const char unsupportedFolderText[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";

bool codePageFontInUse() {
    return sfx.useCodePageFont && sfx.codePageFont;
}

void centreOnScreen(HWND window) {
    // The division truncates toward zero.
    RECT frame;
    GetWindowRect(window, &frame);
    int x = (GetSystemMetrics(SM_CXSCREEN) + frame.left - frame.right) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) + frame.top - frame.bottom) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

static void hideControl(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    if (control) ShowWindow(control, SW_HIDE);
}

static void redrawNow(HWND window) {
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

static void initialiseDialog(HWND dialog, ExtractRun* run) {
    if (codePageFontInUse())
        SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(sfx.codePageFont), TRUE);

    centreOnScreen(dialog);

    if (!(sfx.newShell && sfx.SHBrowseForFolder && sfx.SHGetMalloc && sfx.SHGetPathFromIDList)) {
        HWND browse = GetDlgItem(dialog, idBrowse);
        if (browse) DestroyWindow(browse);
    }
    SendDlgItemMessageA(dialog, idOverwriteBox, BM_SETCHECK, static_cast<WPARAM>(run->overwriteAll),
                        0);
    hideControl(dialog, idMeter);
    sfx.runBusy = 0;

    const char* baseName = fileNamePart(sfx.exePath);
    const char* introName =
        textLength(baseName) > introNameLimit ? catalogueText(msgThisFile) : baseName;
    wsprintfA(sfx.messageBuffer, catalogueText(msgIntro), introName);
    SetDlgItemTextA(dialog, idIntroText, sfx.messageBuffer);

    wsprintfA(sfx.messageBuffer, "%s - %s", programTitle, baseName);
    const char* caption = sfx.messageBuffer;
    if (parameterBlock.flags & flagCaptionSetup)
        caption =
            sfx.customCaption && sfx.customCaption[0] ? sfx.customCaption : catalogueText(msgSetup);
    SetWindowTextA(dialog, caption);

    SendDlgItemMessageA(dialog, idFolderEdit, EM_LIMITTEXT, folderEditLimit, 0);
    resolveInitialFolder(run->targetFolder);
    SetDlgItemTextA(dialog, idFolderEdit, run->targetFolder);
    sfx.mainDialog = dialog;
    hideControl(dialog, idHiddenBox);
    SetDlgItemTextA(dialog, idStatusLine, "");
    if (sfx.unattended) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    SetForegroundWindow(dialog);
    SetActiveWindow(dialog);
}

static void forwardFont(HWND dialog) {
    if (!codePageFontInUse()) return;
    static const int ids[] = {idIntroText, idStatusLine};
    for (int id : ids) {
        HWND control = GetDlgItem(dialog, id);
        if (control)
            SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(sfx.codePageFont), TRUE);
    }
}

// Shows the meter in place of the status line for the rest of the run.
static void showMeter(HWND dialog, HWND meter) {
    hideControl(dialog, idStatusLine);
    sfx.meterShown = 1;
    ShowWindow(meter, SW_SHOW);
}

// Clears meterShown, resets the meter and either starts the 500 ms timer (a
// small archive on one disk) or shows the meter at once.
static void prepareMeter(HWND dialog) {
    sfx.meterShown = 0;
    HWND meter = GetDlgItem(dialog, idMeter);
    if (!meter) return;
    SendMessageA(meter, METER_SETPOS, 0, 0);
    SendMessageA(meter, METER_SETRANGE, 100, 0);
    sfx.meterTimer = 0;
    if (parameterBlock.endOfCentralOffset < largeArchiveSize &&
        !(parameterBlock.flags & flagMultiDisk))
        sfx.meterTimer = SetTimer(dialog, meterTimerId, meterTimerPeriod, nullptr);
    if (!sfx.meterTimer) showMeter(dialog, meter);
}

static void stopMeterTimer(HWND dialog) {
    if (sfx.meterTimer) KillTimer(dialog, meterTimerId);
    sfx.meterTimer = 0;
}

static void unzip(HWND dialog) {
    // A command that arrives while a run is active (dispatched by a message box
    // of that run) must not start a second run inside the first one.
    if (sfx.runBusy) return;

    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendDlgItemMessageA(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    HWND unzipButton = GetDlgItem(dialog, IDOK);
    EnableWindow(unzipButton, FALSE);

    ExtractRun* run = dialogRun;
    run->overwriteAll =
        SendDlgItemMessageA(dialog, idOverwriteBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
    GetDlgItemTextA(dialog, idFolderEdit, run->targetFolder, pathBufferSize);

    if (!run->targetFolder[0]) {
        // The error boxes are owned by this dialog: sfx.mainDialog is set.
        messageBox(catalogueText(msgNoFolder), MB_ICONERROR);
    } else if (hasUnsupportedChars(run->targetFolder)) {
        messageBox(unsupportedFolderText, MB_ICONERROR);
    } else {
        SetDlgItemTextA(dialog, idStatusLine, "");
        if (!askPassword(dialog, run)) {
            EnableWindow(unzipButton, TRUE);
            return;
        }
        prepareMeter(dialog);
        run->password = sfx.password;
        run->bytesDone = 0;
        run->filesDone = 0;

        SetCursor(sfx.waitCursor);
        int result = runExtraction(run, &dialogProgress);
        SetCursor(sfx.arrowCursor);

        stopMeterTimer(dialog);
        SendDlgItemMessageA(dialog, idMeter, METER_SETPOS, 100, 0);
        redrawNow(dialog);
        HWND meter = GetDlgItem(dialog, idMeter);
        if (meter && sfx.meterShown) {
            // The status line stays hidden from here on; the result goes into it
            // all the same.
            ShowWindow(meter, SW_HIDE);
            redrawNow(dialog);
        }
        SetDlgItemTextA(dialog, idStatusLine, "");
        if (result != 0) {
            SetDlgItemTextA(dialog, idStatusLine, catalogueText(msgUnzipAborted));
            EndDialog(dialog, 1);
        } else {
            // The RunAbort that ended a run set the exit code; a whole run
            // replaces whatever an earlier Unzip left there.
            sfx.exitCode = exitCompleted;
            wsprintfA(sfx.messageBuffer, catalogueText(msgSuccess), run->filesDone);
            SetDlgItemTextA(dialog, idStatusLine, sfx.messageBuffer);
            if (!sfx.unattended)
                messageBox(sfx.messageBuffer, MB_OK);
            else
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    }
    EnableWindow(unzipButton, TRUE);
}

// Timer 69: after 500 ms of a run that has done less than a third of the
// bytes, the meter replaces the status line.
static void meterTick(HWND dialog, WPARAM timer) {
    if (timer != meterTimerId) return;
    // A message box or prompt of the dialog is open: decide on a later tick.
    if (GetLastActivePopup(dialog) != dialog) return;
    stopMeterTimer(dialog);
    HWND meter = GetDlgItem(dialog, idMeter);
    if (meter && sfx.runBusy && dialogRun->bytesDone < parameterBlock.totalUncompressed / 3) {
        showMeter(dialog, meter);
        InvalidateRect(meter, nullptr, FALSE);
    }
}

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        dialogRun = reinterpret_cast<ExtractRun*>(lParam);
        initialiseDialog(dialog, dialogRun);
        return TRUE;
    case WM_SETFONT:
        forwardFont(dialog);
        return FALSE;
    case WM_TIMER:
        meterTick(dialog, wParam);
        return FALSE;
    case WM_COMMAND:
        // The whole of wParam: a notification code in the high half is no command.
        switch (wParam) {
        case IDOK:
            unzip(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 1);
            return TRUE;
        case idHelp:
            showHelp();
            return TRUE;
        case idAbout:
            showAbout();
            return TRUE;
        case idRunArchiver:
            if (runArchiver()) EndDialog(dialog, 1);
            return TRUE;
        case idBrowse:
            browseForFolder(dialog, dialogRun->targetFolder);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}
