// The user interface: main dialog, progress meter, password prompt, the pump
// that runs during an extraction, folder browsing and the archiver hand-off.
//
// The host build compiles ui/ too: its window-system calls reach the
// recording doubles of platform/host, which tests script.
#pragma once

#include "../platform/win32.h"

struct ExtractProgress;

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

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the window class "Meter" of control 201; the result of RegisterClassA.
UINT registerMeterClass(HINSTANCE instance);
LRESULT CALLBACK meterWndProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam);

// With create: makes the 6-point meter font, selects it into dc and returns
// the font it replaced (none when it could not be made or selected). Without:
// selects saved back and deletes the meter font it replaces.
HFONT selectMeterFont(HDC dc, HFONT saved, int create);

// Formats "Unzipping %s" with the file-name part of entryDisplayName.
void formatUnzippingText(char* buffer);

// Dispatches what is queued for the dialog during a run; true when the user
// confirmed "Abort unzip operation?".
bool pumpMessages();

// The main dialog's report of a run's progress (progress.cpp).
extern const ExtractProgress dialogProgress;

// Shows the password prompt when entryEncrypted is set; true when the run may start.
bool askPassword(HWND owner);
