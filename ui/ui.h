// The user interface: main dialog, progress meter, password prompt, the pump
// that runs during an extraction, folder browsing and the archiver hand-off.
//
// The host build compiles ui/ too: its window-system calls reach the
// recording doubles of platform/host, which tests script.
#pragma once

#include "../platform/win32.h"
#include "../catalogue/control_ids.h"

#include <cstdint>

struct ExtractProgress;
struct ExtractRun;
struct InstallerSetup;

// What the start-up hands the dialog, made once and only read here.
struct DialogSetup {
    HINSTANCE instance;
    const char* exePath;
    const char* customCaption; // the caption of flag 0x10, or none
    HFONT codePageFont;        // none unless the code page takes the code-page font
    HCURSOR waitCursor;        // kept up by the pump while a run goes on
    int newShell;              // Windows 95 / NT 4 or later: the folder browser may be offered
    int unattended;            // Unzip at once, and close after a whole run
    FARPROC SHBrowseForFolder; // the shell's entry points, each may be none
    FARPROC SHGetMalloc;
    FARPROC SHGetPathFromIDList;
    // Installer mode: no folder is asked, and the start button unpacks,
    // runs the program and closes the dialog after it. None otherwise.
    const InstallerSetup* installer;
};

// The main dialog's own record, made by runMainDialog for the dialog's life.
struct MainDialog {
    DialogSetup setup;
    ExtractRun* run; // the run the Unzip command makes, with the user's choices
    HWND window;     // none until the dialog is initialised
    int meterShown;  // the meter replaces the status line in this run
    UINT_PTR meterTimer;
};

// The one main dialog's record: the window system's callbacks into this layer
// (the dialog procedures, a run's progress reports) find it here. Only ui/
// touches it; runMainDialog makes it from what the start-up hands down.
extern MainDialog dialogState;

// Meter control messages.
constexpr UINT METER_SETRANGE = WM_USER;
constexpr UINT METER_GETRANGE = WM_USER + 1;
constexpr UINT METER_SETPOS = WM_USER + 2;
constexpr UINT METER_GETPOS = WM_USER + 3;

// Shows the main dialog from dialogTemplate modally and returns when it has
// closed; the Unzip command runs the extraction with run.
void runMainDialog(const DialogSetup* setup, ExtractRun* run, const void* dialogTemplate);
INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Moves a window to the middle of the screen, keeping its size and activation.
void centreOnScreen(HWND window);

// Registers the window class "Meter" of control 201; the result of RegisterClassA.
UINT registerMeterClass(HINSTANCE instance);
LRESULT CALLBACK meterWndProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam);

// The screen's pixels per inch, vertically: 96 at 100 %; more on a larger
// setting, which the program sees as it is (it declares itself aware of it).
int screenPixelsPerInch();

// With create: makes the 6-point meter font, selects it into dc and returns
// the font it replaced (none when it could not be made or selected). Without:
// selects saved back and deletes the meter font it replaces.
HFONT selectMeterFont(HDC dc, HFONT saved, int create);

// Formats "Unzipping %s" with the file-name part of the run's entryDisplayName.
void formatUnzippingText(const ExtractRun* run, char* buffer);
// While the run's entry has a UTF-8 name: text (UTF-8) into wide (of
// messageBufferSize units) and its length in units. Else 0: text is shown as it is.
int wideText(const ExtractRun* run, const char* text, uint16_t* wide);

// Dispatches what is queued for the dialog during a run; true when the user
// confirmed "Abort unzip operation?".
bool pumpMessages(const MainDialog* dialog);

// The main dialog's report of a run's progress (progress.cpp).
extern const ExtractProgress dialogProgress;

// Shows the password prompt when the run's entryEncrypted is set; true when
// the run may start: the prompt ended with OK, and run->password is the
// stored password. Cancel, or a prompt that could not be shown, starts no run
// and keeps the password stored before.
bool askPassword(const MainDialog* dialog);
INT_PTR CALLBACK passwordDialogProc(HWND prompt, UINT message, WPARAM wParam, LPARAM lParam);
// The password stored by the last OK, or none.
const char* storedPassword();
// Wipes the stored password and frees its block; none stored is fine.
void forgetPassword();

// Browse: lets the user pick the target folder in the shell's folder browser
// (through the entry points loaded at start-up) and puts it into the folder edit.
void browseForFolder(const MainDialog* dialog);

// Run Tolvex: starts the desktop archiver on this file; true when it started.
// Not registered, or Shift held: the archiver-not-found message, false.
bool runArchiver(const char* exePath);
// The command line for the archiver from its registered open command: the
// command up to and including its first blank outside quotation marks (the
// whole value and a blank when there is none), then exePath in quotation
// marks; for a multi-disk set with .ZIP parts the path's extension becomes
// "zip". command holds archiverCommandSize bytes: a value of up to 260
// characters and a blank, a path of up to 260 in quotation marks, the terminator.
constexpr unsigned archiverCommandSize = 261 + 262 + 1;
void buildArchiverCommand(const char* registered, const char* exePath, char* command);
// Help and About: their message boxes.
void showHelp(const char* exePath);
void showAbout();
