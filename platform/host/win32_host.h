// Host stand-ins for the Win32 calls the extractor makes.
//
// Written from the documented behaviour of each call, as the logic relies on it;
// nothing here is taken from a Windows, mingw-w64 or Wine header. Only what the
// logic uses is declared. The behaviour lives in platform/host/*.cpp, and the
// knobs tests turn (drive table, version, code page, scripted user) in
// platform/host/host_control.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Calling conventions and qualifiers have no meaning on the host.
#define WINAPI
#define CALLBACK
#define APIENTRY

// Gives Win32 code the types, constants and prototypes it needs to compile on another platform;
// the function bodies are elsewhere. Integers are pinned to their Win32 widths, and message
// parameters are pointer-sized so they can carry addresses. Kernel handles are plain void
// pointers, while windows, device contexts, fonts and the like get pointer types of their own.
// Success is signalled differently from call to call: a BOOL, a null or -1 handle, or an error
// code where zero is good.
typedef int BOOL;
typedef int16_t SHORT;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits because the native long is 64 bits wide on many hosts, which would change
// structure layouts and the wrap-around of offsets.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef int32_t HRESULT;
// Narrower than wchar_t on Linux and a different type from char16_t, so L"" and u"" literals do
// not convert to LPCWSTR by themselves.
typedef uint16_t WCHAR; // UTF-16 units, as on Windows
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef int HFILE;
typedef uintptr_t SIZE_T;

// Each use creates a separate struct and a pointer to it, so passing an HWND where an HDC is
// expected fails to compile. The structs exist for type checking; the member carries nothing.
#define DECLARE_HOST_HANDLE(name)                                                                  \
    struct name##__ {                                                                              \
        int unused;                                                                                \
    };                                                                                             \
    typedef struct name##__* name
DECLARE_HOST_HANDLE(HWND);
DECLARE_HOST_HANDLE(HINSTANCE);
DECLARE_HOST_HANDLE(HCURSOR);
DECLARE_HOST_HANDLE(HFONT);
DECLARE_HOST_HANDLE(HDC);
DECLARE_HOST_HANDLE(HGDIOBJ_);
DECLARE_HOST_HANDLE(HKEY);
DECLARE_HOST_HANDLE(HBRUSH);
DECLARE_HOST_HANDLE(HICON);
DECLARE_HOST_HANDLE(HMENU);
#undef DECLARE_HOST_HANDLE
typedef void* HANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HINSTANCE HMODULE;
// As a void pointer it takes an HFONT without a cast, but what SelectObject returns must be cast
// before it can be stored as an HFONT.
typedef void* HGDIOBJ;
// Carries no parameter types, so a result of GetProcAddress must be cast to the real signature
// before it is called.
typedef INT_PTR(CALLBACK* FARPROC)();
// INT_PTR and LRESULT are both intptr_t, so this and WNDPROC are the same type here and the
// compiler will not notice one used for the other.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

#define TRUE 1
#define FALSE 0
// Counts the terminator, so the longest name that fits is 259 characters.
#define MAX_PATH 260
// All bits set, not null: a failed search or open has to be compared with this value, as a plain
// null test would take it for success.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define HFILE_ERROR ((HFILE)-1)
// Packs a 16-bit number into a pointer, so the result is an identifier and must not be read as a
// string; 32512 becomes the address 0x7F00.
#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)((WORD)(i)))

// Two 32-bit halves, low one first. Build the 64-bit value by shifting the high half, since the
// struct is aligned for a DWORD and not necessarily for a 64-bit read.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;

// The two forms differ in their names' characters alone.
template <typename Char> struct FindData {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    // The size is high * 2^32 + low, so high 1 and low 0 mean 4 GiB; the low half alone is enough
    // just below that.
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    Char cFileName[MAX_PATH];
    Char cAlternateFileName[14];
};
typedef FindData<CHAR> WIN32_FIND_DATAA;
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;
typedef FindData<WCHAR> WIN32_FIND_DATAW;
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Right and bottom lie just outside the area, so width is right - left: (0, 0, 300, 200) is 300
// wide and 200 high.
struct RECT {
    LONG left, top, right, bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct POINT {
    LONG x, y;
};

struct SIZE {
    LONG cx, cy;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

// Includes the terminator, leaving 31 characters for a face name.
#define LF_FACESIZE 32
struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};

struct DLGTEMPLATE;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEA;

// ---- files (the 16-bit compatible calls) ----
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
// A sharing mode is ORed with one access mode: OF_READWRITE | OF_SHARE_DENY_WRITE is 0x22. The
// access modes are numbers, and OF_READ is zero, so it cannot be tested with &.
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_NONE 0x0040
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

HFILE WINAPI _lopen(LPCSTR path, int mode);
HFILE WINAPI _lcreat(LPCSTR path, int attribute);
UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT count);
UINT WINAPI _lwrite(HFILE file, LPCSTR buffer, UINT count);
LONG WINAPI _llseek(HFILE file, LONG offset, int origin);
HFILE WINAPI _lclose(HFILE file);

// ---- folders, drives, names ----
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_NORMAL 0x80
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found);
// The attributes of what a path names, found without searching its parent.
DWORD WINAPI GetFileAttributesA(LPCSTR path);
// The wide-character file calls (CreateFileW, CreateDirectoryW,
// FindFirstFileW, GetFileAttributesW) and SetWindowTextW are served by GetProcAddress alone, as
// on Windows 9x they are the failing stubs of their libraries: the logic
// reaches them by name (host::setWideCalls). Their host paths are UTF-8.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1
#define FILE_SHARE_WRITE 0x2
#define CREATE_ALWAYS 2
BOOL WINAPI FindClose(HANDLE search);
BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
UINT WINAPI GetDriveTypeA(LPCSTR root);
DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL WINAPI SetCurrentDirectoryA(LPCSTR path);
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
BOOL WINAPI GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, LPDWORD serial,
                                  LPDWORD maxComponent, LPDWORD fsFlags, LPSTR fsName,
                                  DWORD fsNameSize);

// ---- time ----
BOOL WINAPI DosDateTimeToFileTime(WORD date, WORD time, LPFILETIME result);
// Middle step for an archive's DOS time stamp: DosDateTimeToFileTime gives local time, this turns
// it into UTC, and SetFileTime expects UTC.
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc);
BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* created, const FILETIME* accessed,
                        const FILETIME* written);

// ---- memory ----
#define GMEM_FIXED 0x0000
// A moveable block is known by a handle and needs GlobalLock to get its address; a fixed block's
// handle is the address itself. That is the difference between GHND and GPTR.
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID WINAPI GlobalLock(HGLOBAL block);
BOOL WINAPI GlobalUnlock(HGLOBAL block);
// Returns null on success and the handle on failure, the reverse of the allocation calls. Code
// that kept just the address gets the handle back from GlobalHandle.
HGLOBAL WINAPI GlobalFree(HGLOBAL block);
HGLOBAL WINAPI GlobalHandle(LPCVOID address);
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL WINAPI LocalFree(HLOCAL block);

// ---- process and module ----
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOOPENFILEERRORBOX 0x8000
// SetDefaultDllDirectories: search only the system folder.
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x0800

LPSTR WINAPI GetCommandLineA(void);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
[[noreturn]] void WINAPI ExitProcess(UINT code);
UINT WINAPI SetErrorMode(UINT mode);
DWORD WINAPI GetVersion(void);
UINT WINAPI GetACP(void);
HMODULE WINAPI LoadLibraryA(LPCSTR name);
// GetProcAddress on the KERNEL32 module also serves SetDefaultDllDirectories
// and SetDllDirectoryA (host::setDllSearchEntries), which are deliberately not
// declared here: the logic reaches them by name only.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);
UINT WINAPI WinExec(LPCSTR commandLine, UINT show);

// ---- installer mode: folders and their clean-up, processes ----
#define FILE_ATTRIBUTE_READONLY 0x1
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_ALREADY_EXISTS 183
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0
#define WAIT_FAILED 0xFFFFFFFFu
typedef BYTE BOOLEAN;

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

// The last error of CreateDirectoryA, DeleteFileA and RemoveDirectoryA.
DWORD WINAPI GetLastError(void);
// A search for "FOLDER\\*" lists the folder's entries, "." and ".." first;
// a symbolic link on the host is found as a reparse point (a folder link
// with FILE_ATTRIBUTE_DIRECTORY too), as Windows reports a link or junction.
BOOL WINAPI FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA found);
// Removes a file, or a link of either kind as the link itself; fails on a folder.
BOOL WINAPI DeleteFileA(LPCSTR path);
// Removes an empty folder, or a folder link or junction as the link itself.
BOOL WINAPI RemoveDirectoryA(LPCSTR path);
BOOL WINAPI SetFileAttributesA(LPCSTR path, DWORD attributes);
void WINAPI Sleep(DWORD milliseconds);
DWORD WINAPI GetTickCount(void);
DWORD WINAPI GetCurrentProcessId(void);
HANDLE WINAPI GetCurrentProcess(void);
BOOL WINAPI CloseHandle(HANDLE handle);
BOOL WINAPI CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES process,
                           LPSECURITY_ATTRIBUTES thread, BOOL inheritHandles, DWORD flags,
                           LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startup,
                           PROCESS_INFORMATION* information);
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD code);
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                       DWORD milliseconds, DWORD wakeMask);
// GetModuleHandleA("ADVAPI32.DLL") gives the security library, whose calls
// GetProcAddress serves on Windows NT alone (host::setVersion): OpenProcessToken,
// GetTokenInformation, InitializeAcl, AddAccessAllowedAce(Ex),
// InitializeSecurityDescriptor, SetSecurityDescriptorDacl,
// SetSecurityDescriptorControl and SystemFunction036 (host::securityCalls).

// ---- registry ----
#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define ERROR_SUCCESS 0
LONG WINAPI RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR value, LONG* size);

// ---- text ----
LPSTR WINAPI CharNextA(LPCSTR text);
// Between the ANSI code page (host::setCodePage) and UTF-16. Without
// WC_NO_BEST_FIT_CHARS a character the code page lacks may become a
// look-alike, as on Windows: U+2215 and U+FF0F become '/', U+FF3C '\\',
// U+FF0E '.'.
#define CP_ACP 0
// Accepted by WideCharToMultiByte but not by MultiByteToWideChar, which returns 0 for any page
// other than CP_ACP.
#define CP_UTF8 65001
#define WC_NO_BEST_FIT_CHARS 0x400
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                               int capacity);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text,
                               int capacity, LPCSTR defaultChar, BOOL* usedDefault);
BOOL WINAPI OemToCharBuffA(LPCSTR source, LPSTR destination, DWORD length);
int wsprintfA(LPSTR buffer, LPCSTR format, ...);

// ---- message boxes ----
#define MB_OK 0x0000
// The low digit selects one button set; an icon and modifiers are ORed in, so MB_YESNO |
// MB_ICONQUESTION is 0x24.
#define MB_OKCANCEL 0x0001
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL 0x0003
#define MB_YESNO 0x0004
#define MB_ICONERROR 0x0010
#define MB_ICONQUESTION 0x0020
#define MB_TASKMODAL 0x2000
// Every answer is nonzero, IDCANCEL and IDNO included, so compare with the exact value instead of
// testing for true.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style);

// ---- cursors, fonts ----
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR WINAPI SetCursor(HCURSOR cursor);
HFONT WINAPI CreateFontIndirectA(const LOGFONTA* font);
// A font must be selected out of its device context before it is deleted, which is why callers
// keep the object SelectObject returned.
BOOL WINAPI DeleteObject(HGDIOBJ object);

// ---- windows and dialogs: recording doubles, scripted by tests ----
#define WM_USER 0x0400
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SETFONT 0x0030
#define WM_CLOSE 0x0010
#define SW_HIDE 0
#define SW_SHOW 5
#define SW_SHOWNORMAL 1

// The parameter arrives as lParam of WM_INITDIALOG, and the call returns the value the procedure
// gave to EndDialog.
INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA templ, HWND owner,
                                       DLGPROC procedure, LPARAM parameter);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
HWND WINAPI GetDlgItem(HWND dialog, int id);
LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL WINAPI UpdateWindow(HWND window);
// The result tells whether the window was visible before, not whether the call succeeded.
BOOL WINAPI ShowWindow(HWND window, int command);

// ---- main dialog, progress meter, extraction pump: recording doubles ----
typedef DWORD COLORREF;
typedef WORD ATOM;

#define WM_CREATE 0x0001
#define WM_PAINT 0x000F
#define WM_SETCURSOR 0x0020
#define WM_VKEYTOITEM 0x002E
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
// 0x0401 has this meaning for dialogs alone; numbers from WM_USER up belong to each window class,
// so another class may use the same value differently.
#define DM_SETDEFID (WM_USER + 1)
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_SETSTYLE 0x00F4
#define BS_PUSHBUTTON 0x0000
#define BS_DEFPUSHBUTTON 0x0001
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define EM_LIMITTEXT 0x00C5
#define DLGC_STATIC 0x0100
#define MB_DEFBUTTON2 0x0100
// Without this flag a message stays queued, and a polling loop would meet it again on the next
// pass.
#define PM_REMOVE 0x0001
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SWP_NOSIZE 0x0001
#define SWP_NOACTIVATE 0x0010
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define SHIFTJIS_CHARSET 128
#define LOGPIXELSY 90
#define TA_TOP 0
#define TA_CENTER 6
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// BeginPaint fills it and EndPaint needs the same one; the hdc inside is valid between the two
// calls.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// cbWndExtra must cover the offsets used with GetWindowWord and SetWindowWord: two words at
// offsets 0 and 2 need 4 bytes.
struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// windows
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
int WINAPI GetSystemMetrics(int index);
BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
BOOL WINAPI SetForegroundWindow(HWND window);
HWND WINAPI SetActiveWindow(HWND window);
BOOL WINAPI EnableWindow(HWND window, BOOL enable);
HWND WINAPI GetParent(HWND window);
HWND WINAPI GetLastActivePopup(HWND window);
#define VK_SHIFT 0x10
SHORT WINAPI GetKeyState(int virtualKey);
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC callback);
BOOL WINAPI KillTimer(HWND window, UINT_PTR id);
ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass);
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WORD WINAPI GetWindowWord(HWND window, int offset);
WORD WINAPI SetWindowWord(HWND window, int offset, WORD value);
// A dialog's extra bytes: the message result, the dialog procedure, then a
// pointer-sized value of the application's own.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC (DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT)))
#define DWLP_USER (DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC)))
// The value at index of window's extra bytes (0 when none was set), and its
// replacement, which returns the value it replaces.
LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index);
LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

// the message queue
BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove);
BOOL WINAPI TranslateMessage(const MSG* message);
LRESULT WINAPI DispatchMessageA(const MSG* message);

// painting
HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
// A context made here is released with DeleteDC, while one from BeginPaint goes back through
// EndPaint.
HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const void* mode);
BOOL WINAPI DeleteDC(HDC dc);
int WINAPI GetDeviceCaps(HDC dc, int index);
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
UINT WINAPI SetTextAlign(HDC dc, UINT align);
// Returns the previous colour, so text and background can be swapped and later restored without
// keeping a separate record.
COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour);
COLORREF WINAPI GetBkColor(HDC dc);
COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour);
DWORD WINAPI GetSysColor(int index);
BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
// The length counts UTF-16 units, whereas ExtTextOutA counts bytes: a double-byte character is 1
// here and 2 there.
BOOL WINAPI ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text,
                        UINT length, const INT* spacing);
BOOL WINAPI ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text,
                        UINT length, const INT* spacing);
