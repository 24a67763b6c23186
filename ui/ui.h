// The user interface: main dialog, progress meter, password prompt, the pump
// that runs during an extraction, folder browsing and the archiver hand-off.
//
// The host build compiles ui/ too: its window-system calls reach the
// recording doubles of platform/host, which tests script.
#pragma once

#include "../platform/win32.h"
#include "../catalogue/control_ids.h"
#include "../extract/extract.h"

#include <cstdint>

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
    // What the dialog needs of the archive.
    int captionSetup;     // the caption is customCaption, or the Setup text without one
    uint32_t archiveSize; // where its end record starts: a large archive shows the meter at once
    uint32_t totalUncompressed; // the bytes of all its entries: the meter's whole
};

// The main dialog's own record, made by runMainDialog for the dialog's life
// (in zero-filled storage of the start-up's) and kept in the dialog's window
// (DWLP_USER), where the dialog procedures find it; the password prompt and
// the meter find it through the main dialog, a run's reports as their context.
struct MainDialog {
    DialogSetup setup;
    ExtractRun* run; // the run the Unzip command makes, with the user's choices
    HWND window;     // none until the dialog is initialised
    int meterShown;  // the meter replaces the status line in this run
    UINT_PTR meterTimer;
    // The typed password: a global block of its length plus one, or none. It
    // stays in force across runs until another OK replaces it.
    char* password;
};

// Meter control messages.
constexpr UINT METER_SETRANGE = WM_USER;
constexpr UINT METER_GETRANGE = WM_USER + 1;
constexpr UINT METER_SETPOS = WM_USER + 2;
constexpr UINT METER_GETPOS = WM_USER + 3;

// Shows the main dialog from dialogTemplate modally, its record in dialog
// (zero-filled), and returns when it has closed, its password wiped; the Unzip
// command runs the extraction with run.
void runMainDialog(MainDialog* dialog, const DialogSetup* setup, ExtractRun* run,
                   const void* dialogTemplate);
// Makes a zero-filled record the main dialog's: setup copied, run given.
void prepareMainDialog(MainDialog* dialog, const DialogSetup* setup, ExtractRun* run);
// Its creation parameter is the dialog's record.
INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The record kept in a dialog's window; none before its WM_INITDIALOG.
MainDialog* dialogRecord(HWND dialog);
// Moves a window to the middle of the screen, keeping its size and activation.
void centreOnScreen(HWND window);

// Registers the window class "Meter" of control 201; the result of RegisterClassA.
UINT registerMeterClass(HINSTANCE instance);
LRESULT CALLBACK meterWndProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam);

// The screen's pixels per inch, vertically: 96 at 100 %; more on a larger
// setting, which the program sees as it is (it declares itself aware of it).
int screenPixelsPerInch();

// Formats "Unzipping %s" with the file-name part of the run's entryDisplayName.
void formatUnzippingText(const ExtractRun* run, char* buffer);
// While the run's entry has a UTF-8 name: text (UTF-8) into wide (of
// messageBufferSize units) and its length in units. Else 0: text is shown as it is.
int wideText(const ExtractRun* run, const char* text, uint16_t* wide);

// Dispatches what is queued for the dialog during a run; true when the user
// confirmed "Abort unzip operation?".
bool pumpMessages(const MainDialog* dialog);

// The main dialog's report of a run's progress (progress.cpp): its context is
// the dialog's record.
extern const ExtractProgress dialogProgress;

// Shows the password prompt when the run's entryEncrypted is set; true when
// the run may start: the prompt ended with OK, and run->password is the
// dialog's password. Cancel, or a prompt that could not be shown, starts no
// run and keeps the password stored before.
bool askPassword(MainDialog* dialog);
// Its creation parameter is the main dialog's record.
INT_PTR CALLBACK passwordDialogProc(HWND prompt, UINT message, WPARAM wParam, LPARAM lParam);
// Wipes the dialog's password and frees its block; none stored is fine.
void forgetPassword(MainDialog* dialog);

// Browse: lets the user pick the target folder in the shell's folder browser
// (through the entry points loaded at start-up) and puts it into the folder edit.
void browseForFolder(const MainDialog* dialog);

// Run Tolvex: starts the desktop archiver on this file; true when it started.
// Not registered, or Shift held: the archiver-not-found message, false.
bool runArchiver(const MainDialog* dialog);
// The command line for the archiver from its registered open command: the
// command up to and including its first blank outside quotation marks (the
// whole value and a blank when there is none), then exePath in quotation
// marks; with zipParts (a multi-disk set with .ZIP parts) the path's extension
// becomes "zip". command holds archiverCommandSize bytes: a value of up to 260
// characters and a blank, a path of up to 260 in quotation marks, the terminator.
constexpr unsigned archiverCommandSize = 261 + 262 + 1;
void buildArchiverCommand(const char* registered, const char* exePath, int zipParts, char* command);
// Help and About: their message boxes.
void showHelp(const char* exePath);
void showAbout();
