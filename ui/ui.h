// The user interface: main dialog, progress meter, password prompt, the pump
// that runs during an extraction, folder browsing and the archiver hand-off.
//
// The host build compiles ui/ too: its window-system calls reach the
// recording doubles of platform/host, which tests script.
#pragma once

#include "../platform/win32.h"

struct ExtractProgress;
struct ExtractRun;

// Meter control messages.
constexpr UINT METER_SETRANGE = WM_USER;
constexpr UINT METER_GETRANGE = WM_USER + 1;
constexpr UINT METER_SETPOS = WM_USER + 2;
constexpr UINT METER_GETPOS = WM_USER + 3;

// Control ids of the main dialog.
constexpr int idIntroText = 101;
constexpr int idOverwriteBox = 102;
constexpr int idBlankText = 103;
constexpr int idHelp = 104;
constexpr int idFolderLabel = 105;
constexpr int idFolderEdit = 106;
constexpr int idStatusLine = 109;
constexpr int idHiddenBox = 111;
constexpr int idAbout = 112;
constexpr int idRunArchiver = 113;
constexpr int idBrowse = 115;
constexpr int idMeter = 201;

// Control ids of the password prompt.
constexpr int idPasswordText = 401;
constexpr int idPasswordEdit = 402;

// The main dialog; WM_INITDIALOG brings the start-up's ExtractRun in lParam,
// which becomes dialogRun.
INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The run the main dialog drives.
extern ExtractRun* dialogRun;

// True when the code-page font was made and is to be used.
bool codePageFontInUse();
// Moves a window to the middle of the screen, keeping its size and activation.
void centreOnScreen(HWND window);

// Registers the window class "Meter" of control 201; the result of RegisterClassA.
UINT registerMeterClass(HINSTANCE instance);
LRESULT CALLBACK meterWndProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam);

// With create: makes the 6-point meter font, selects it into dc and returns
// the font it replaced (none when it could not be made or selected). Without:
// selects saved back and deletes the meter font it replaces.
HFONT selectMeterFont(HDC dc, HFONT saved, int create);

// Formats "Unzipping %s" with the file-name part of displayName.
void formatUnzippingText(char* buffer, const char* displayName);

// Dispatches what is queued for the dialog during a run; true when the user
// confirmed "Abort unzip operation?".
bool pumpMessages();

// The main dialog's report of a run's progress (progress.cpp).
extern const ExtractProgress dialogProgress;

// Shows the password prompt when the run's entryEncrypted is set (the
// prompt's template decoded in its window); true when the run may
// start: the prompt ended with OK. Cancel, or a prompt that could not be
// shown, starts no run and keeps the password stored before.
bool askPassword(HWND owner, const ExtractRun* run);
INT_PTR CALLBACK passwordDialogProc(HWND prompt, UINT message, WPARAM wParam, LPARAM lParam);
// Wipes the stored password and frees its block; none stored is fine.
void forgetPassword();

// Browse: lets the user pick the target folder in the shell's folder browser
// (through the entry points loaded at start-up) and puts it into folder
// (pathBufferSize bytes) and the folder edit.
void browseForFolder(HWND dialog, char* folder);

// Run Tolvex: starts the desktop archiver on this file; true when it started.
// Not registered, or Shift held: the archiver-not-found message, false.
bool runArchiver();
// The command line for the archiver from its registered open command: the
// command up to and including its first blank outside quotation marks (the
// whole value and a blank when there is none), then exePath in quotation
// marks; for a multi-disk set with .ZIP parts the path's extension becomes
// "zip". command holds archiverCommandSize bytes: a value of up to 260
// characters and a blank, a path of up to 260 in quotation marks, the terminator.
constexpr unsigned archiverCommandSize = 261 + 262 + 1;
void buildArchiverCommand(const char* registered, char* command);
// Help and About: their message boxes.
void showHelp();
void showAbout();
