// The main dialog: the program's only window. Its Unzip command runs a whole
// extraction inside the command handler; a 500 ms timer decides whether the
// progress meter replaces the status line for that run.
#include "ui.h"

#include "../extract/installer.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"
#include "../base/sizes.h"

constexpr UINT_PTR meterTimerId = 69;
constexpr UINT meterTimerPeriod = 500;         // ms
constexpr uint32_t largeArchiveSize = 0x80000; // from here on the meter shows at once
constexpr unsigned introNameLimit = 24;        // longer base names are not quoted in 101
constexpr unsigned folderEditLimit = pathBufferSize - 1;

// Installer mode's texts: the introduction, the start button, and the status
// line while the program runs.
static const char installerIntroText[] =
    "To unpack %s and run %s from it, press the Install button.";
static const char installButtonText[] = "&Install";
static const char waitingText[] = "Waiting for %s to finish...";

static const char unsupportedFolderText[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";

void prepareMainDialog(MainDialog* dialog, const DialogSetup* setup, ExtractRun* run) {
    dialog->setup = *setup;
    dialog->run = run;
}

void runMainDialog(MainDialog* dialog, const DialogSetup* setup, ExtractRun* run,
                   const void* dialogTemplate) {
    prepareMainDialog(dialog, setup, run);
    DialogBoxIndirectParamA(setup->instance, static_cast<LPCDLGTEMPLATEA>(dialogTemplate), nullptr,
                            mainDialogProc, reinterpret_cast<LPARAM>(dialog));
    forgetPassword(dialog);
}

MainDialog* dialogRecord(HWND dialog) {
    return reinterpret_cast<MainDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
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

static void initialiseDialog(MainDialog* state, HWND dialog) {
    const DialogSetup* setup = &state->setup;
    ExtractRun* run = state->run;
    state->window = dialog;
    if (setup->codePageFont)
        SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(setup->codePageFont), TRUE);

    centreOnScreen(dialog);

    if (!(setup->newShell && setup->SHBrowseForFolder && setup->SHGetMalloc &&
          setup->SHGetPathFromIDList)) {
        HWND browse = GetDlgItem(dialog, idBrowse);
        if (browse) DestroyWindow(browse);
    }
    SendDlgItemMessageA(dialog, idOverwriteBox, BM_SETCHECK, static_cast<WPARAM>(run->overwriteAll),
                        0);
    hideControl(dialog, idMeter);

    char text[messageBufferSize];
    const char* baseName = fileNamePart(setup->exePath);
    const char* introName =
        textLength(baseName) > introNameLimit ? catalogueText(msgThisFile) : baseName;
    if (setup->installer) {
        // No folder to choose: it is a new one of the installer's own.
        // (Control ids fit a byte: kept as bytes, the lists take no padding.)
        static const uint8_t folderControls[] = {idFolderLabel, idFolderEdit, idBrowse,
                                                 idOverwriteBox};
        for (int id : folderControls)
            hideControl(dialog, id);
        SetDlgItemTextA(dialog, IDOK, installButtonText);
        wsprintfA(text, installerIntroText, introName, fileNamePart(setup->installer->program));
    } else {
        wsprintfA(text, catalogueText(msgIntro), introName);
    }
    SetDlgItemTextA(dialog, idIntroText, text);

    wsprintfA(text, "%s - %s", programTitle, baseName);
    const char* caption = text;
    if (setup->captionSetup)
        caption = setup->customCaption && setup->customCaption[0] ? setup->customCaption
                                                                  : catalogueText(msgSetup);
    SetWindowTextA(dialog, caption);

    SendDlgItemMessageA(dialog, idFolderEdit, EM_LIMITTEXT, folderEditLimit, 0);
    resolveInitialFolder(run->targetFolder);
    SetDlgItemTextA(dialog, idFolderEdit, run->targetFolder);
    setMessageOwner(dialog);
    hideControl(dialog, idHiddenBox);
    SetDlgItemTextA(dialog, idStatusLine, "");
    if (setup->unattended) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    SetForegroundWindow(dialog);
    SetActiveWindow(dialog);
}

static void forwardFont(const MainDialog* state, HWND dialog) {
    HFONT font = state->setup.codePageFont;
    if (!font) return;
    static const uint8_t ids[] = {idIntroText, idStatusLine};
    for (int id : ids) {
        HWND control = GetDlgItem(dialog, id);
        if (control) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
}

// Shows the meter in place of the status line for the rest of the run.
static void showMeter(MainDialog* state, HWND meter) {
    hideControl(state->window, idStatusLine);
    state->meterShown = 1;
    ShowWindow(meter, SW_SHOW);
}

// Clears meterShown, resets the meter and either starts the 500 ms timer (a
// small archive on one disk) or shows the meter at once.
static void prepareMeter(MainDialog* state) {
    state->meterShown = 0;
    HWND meter = GetDlgItem(state->window, idMeter);
    if (!meter) return;
    SendMessageA(meter, METER_SETPOS, 0, 0);
    SendMessageA(meter, METER_SETRANGE, 100, 0);
    state->meterTimer = 0;
    if (state->setup.archiveSize < largeArchiveSize && !state->run->multiDisk)
        state->meterTimer = SetTimer(state->window, meterTimerId, meterTimerPeriod, nullptr);
    if (!state->meterTimer) showMeter(state, meter);
}

static void stopMeterTimer(MainDialog* state) {
    if (state->meterTimer) KillTimer(state->window, meterTimerId);
    state->meterTimer = 0;
}

// While the installer's program runs the dialog keeps painting but takes no
// input; the status line says what it waits for.
static void waitingForProgram(void* context, int started) {
    const MainDialog* state = static_cast<const MainDialog*>(context);
    HWND dialog = state->window;
    if (started) {
        char text[messageBufferSize];
        wsprintfA(text, waitingText, fileNamePart(state->setup.installer->program));
        SetDlgItemTextA(dialog, idStatusLine, text);
        redrawNow(dialog);
    }
    EnableWindow(dialog, started ? FALSE : TRUE);
}

static void unzip(MainDialog* state) {
    // A command that arrives while a run is active (dispatched by a message box
    // of that run) must not start a second run inside the first one.
    if (runActive()) return;
    HWND dialog = state->window;
    const DialogSetup* setup = &state->setup;
    ExtractRun* run = state->run;

    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendDlgItemMessageA(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    HWND unzipButton = GetDlgItem(dialog, IDOK);
    EnableWindow(unzipButton, FALSE);

    run->overwriteAll =
        SendDlgItemMessageA(dialog, idOverwriteBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
    // An installer's folder is its own: there is none to read or check.
    const InstallerSetup* installer = setup->installer;
    bool ready = true;
    if (!installer) {
        GetDlgItemTextA(dialog, idFolderEdit, run->targetFolder, pathBufferSize);
        // The error boxes are owned by this dialog (setMessageOwner).
        const char* refusal = !run->targetFolder[0]                    ? catalogueText(msgNoFolder)
                              : hasUnsupportedChars(run->targetFolder) ? unsupportedFolderText
                                                                       : nullptr;
        if (refusal) messageBox(refusal, MB_ICONERROR);
        ready = !refusal;
    }
    if (ready) {
        SetDlgItemTextA(dialog, idStatusLine, "");
        if (!askPassword(state)) {
            EnableWindow(unzipButton, TRUE);
            return;
        }
        prepareMeter(state);
        run->bytesDone = 0;
        run->filesDone = 0;

        int result = installer
                         ? runInstaller(installer, run, &dialogProgress, state, waitingForProgram)
                         : runExtraction(run, &dialogProgress, state);

        stopMeterTimer(state);
        SendDlgItemMessageA(dialog, idMeter, METER_SETPOS, 100, 0);
        redrawNow(dialog);
        HWND meter = GetDlgItem(dialog, idMeter);
        if (meter && state->meterShown) {
            // The status line stays hidden from here on; the result goes into it
            // all the same.
            ShowWindow(meter, SW_HIDE);
            redrawNow(dialog);
        }
        SetDlgItemTextA(dialog, idStatusLine, "");
        if (result != 0) {
            SetDlgItemTextA(dialog, idStatusLine, catalogueText(msgUnzipAborted));
            EndDialog(dialog, 1);
        } else if (installer) {
            // The program has run and its exit code is the program's: done.
            EndDialog(dialog, 1);
        } else {
            // The RunAbort that ended a run set the exit code; a whole run
            // replaces whatever an earlier Unzip left there.
            setExitCode(exitCompleted);
            char text[messageBufferSize];
            wsprintfA(text, catalogueText(msgSuccess), run->filesDone);
            SetDlgItemTextA(dialog, idStatusLine, text);
            if (!setup->unattended)
                messageBox(text, MB_OK);
            else
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    }
    EnableWindow(unzipButton, TRUE);
}

// Timer 69: after 500 ms of a run that has done less than a third of the
// bytes, the meter replaces the status line.
static void meterTick(MainDialog* state, WPARAM timer) {
    if (timer != meterTimerId) return;
    HWND dialog = state->window;
    // A message box or prompt of the dialog is open: decide on a later tick.
    if (GetLastActivePopup(dialog) != dialog) return;
    stopMeterTimer(state);
    HWND meter = GetDlgItem(dialog, idMeter);
    if (meter && runActive() && state->run->bytesDone < state->setup.totalUncompressed / 3) {
        showMeter(state, meter);
        InvalidateRect(meter, nullptr, FALSE);
    }
}

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        initialiseDialog(reinterpret_cast<MainDialog*>(lParam), dialog);
        return TRUE;
    }
    MainDialog* state = dialogRecord(dialog);
    // The template's font comes before WM_INITDIALOG, and before the controls.
    if (!state) return FALSE;
    switch (message) {
    case WM_SETFONT:
        forwardFont(state, dialog);
        return FALSE;
    case WM_TIMER:
        meterTick(state, wParam);
        return FALSE;
    case WM_COMMAND:
        // The whole of wParam: a notification code in the high half is no command.
        switch (wParam) {
        case IDOK:
            unzip(state);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 1);
            return TRUE;
        case idHelp:
            showHelp(state->setup.exePath);
            return TRUE;
        case idAbout:
            showAbout();
            return TRUE;
        case idRunArchiver:
            if (runArchiver(state)) EndDialog(dialog, 1);
            return TRUE;
        case idBrowse:
            browseForFolder(state);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}
