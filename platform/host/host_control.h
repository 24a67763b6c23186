// The knobs and logs of the host platform layer, for tests.
//
// The Win32 calls of platform/host/win32_host.h behave like the platform as far
// as the extractor's logic relies on them; this header is how a test sets up
// the world those calls see (drives, shares, environment, version, code page,
// the scripted user) and inspects what the logic did (message boxes, window
// calls, live memory blocks, open files). host::reset() restores every default.
//
// Failure injection follows the pattern of a syscall double: name a call, say
// which of its next calls fails (1 = the very next one), and whether it keeps
// failing from then on.
#pragma once

#include "win32_host.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace host {

// ---- everything at once ----
// Restores every default: no drives or shares, current folder "C:\", empty
// environment, default version, code page 1252, empty answer queues, no faults,
// no hooks, zeroed counters and logs. Open files and searches are closed and
// live memory blocks are released.
void reset();

// A fresh, empty host folder for a test: $TOLVEX_TEST_TMP (or /tmp) /
// tolvex-<name>-<pid>; removed first when it exists.
std::string freshFolder(const std::string& name);

// ---- drives, shares, paths ----
// Maps a drive letter onto a host folder (replacing an earlier mapping).
// label = nullptr means no medium: label queries and file access on it fail.
void mapDrive(char letter, const std::string& hostRoot, UINT type = DRIVE_FIXED,
              const char* label = "");
void unmapDrive(char letter);
// Changes the volume label only (a disk swap keeps the folder); nullptr = no medium.
void setDriveLabel(char letter, const char* label);
// Whether the drive keeps named streams, as NTFS does (default not, as FAT):
// "C:\x.txt:name" is then a stream of the file x.txt that is there, kept on
// the host as the file "x.txt:name" beside it. As on NTFS, creating or
// writing a stream moves its file's modification time to now. A mapping
// starts without.
void keepStreams(char letter, bool kept);
// Maps "\\server\share" (either separator, any case) onto a host folder.
void mapShare(const std::string& uncPrefix, const std::string& hostDir);
// The host path a Windows path names (existing components matched without
// regard to case, their on-disk spelling used); "" when it cannot be mapped.
std::string hostPath(const std::string& winPath);
// Sets the current folder without checks (Windows form, e.g. "C:\\work").
void setCurrentFolder(const std::string& winPath);

// ---- environment, process ----
void setEnv(const std::string& name, const char* value); // nullptr removes it
void setWindowsDirectory(const std::string& winPath);    // default "C:\\WINDOWS"
void setCommandLine(const std::string& line);            // default "\"C:\\SFX\\SETUP.EXE\""
void setModuleFileName(const std::string& winPath);      // default "C:\\SFX\\SETUP.EXE"
void setVersion(DWORD version);                          // default 0x4A61000A (10.0, NT)
UINT errorMode();                                        // the last SetErrorMode value
void setShellLibraryPresent(bool present);               // "Shell32.dll", default present
// A shell entry point ("SHBrowseForFolder", "SHGetMalloc", "SHGetPathFromIDList");
// nullptr makes it absent. By default each is present and aborts when called.
void setShellEntry(const std::string& name, FARPROC function);
int loadedLibraries(); // LoadLibraryA successes minus FreeLibrary calls
// Every name given to LoadLibraryA, in order. The shell library loads by its
// bare name or by its full path in the system folder.
const std::vector<std::string>& libraryRequests();
void setSystemDirectory(const std::string& winPath); // default "C:\\WINDOWS\\SYSTEM32"
// Whether GetProcAddress finds the wide-character calls CreateFileW,
// CreateDirectoryW, FindFirstFileW, GetFileAttributesW (KERNEL32) and
// SetWindowTextW (USER32).
// Default present, as on Windows NT.
void setWideCalls(bool present);
// Which DLL-search calls KERNEL32 offers by name (GetProcAddress on
// GetModuleHandleA("KERNEL32.DLL")). Default both, as Windows 8 and later (and
// Windows 7 and Vista with the update); Windows XP SP1 offers SetDllDirectoryA
// alone, Windows 95 neither.
void setDllSearchEntries(bool setDefaultDllDirectories, bool setDllDirectory);
// What the program asked of those two calls.
struct DllSearch {
    bool defaultSet = false;   // SetDefaultDllDirectories was called...
    DWORD defaultFlags = 0;    // ...with these flags
    bool directorySet = false; // SetDllDirectoryA was called...
    bool directoryNull = false;
    std::string directory; // ...with this folder (none, or "" to drop the current one)
};
const DllSearch& dllSearch();
struct WinExecCall {
    std::string commandLine;
    UINT show;
};
void setWinExecResult(UINT result); // default 33 (started)
const std::vector<WinExecCall>& winExecCalls();
// Default value of a key under HKEY_CLASSES_ROOT; nullptr removes it (the query
// then fails with ERROR_FILE_NOT_FOUND).
void setRegistryValue(const std::string& subKey, const char* value);

// Runs fn (a function or a lambda); an ExitProcess inside it unwinds back here. Returns the exit
// code, or -1 when fn returned normally. Guards nest.
int runGuarded(const std::function<void()>& fn);

// ---- time ----
// Local time minus UTC in seconds (UTC+1 is 3600), used by LocalFileTimeToFileTime.
void setLocalTimeOffset(int64_t seconds);

// ---- text ----
// The ANSI code page (GetACP) and its double-byte lead-byte ranges (inclusive)
// for CharNextA, e.g. setCodePage(932, {{0x81, 0x9F}, {0xE0, 0xFC}}).
void setCodePage(UINT codePage, std::vector<std::pair<BYTE, BYTE>> leadByteRanges = {});

// ---- memory ----
// The block at address (its first byte) is watched: when it is freed, its
// bytes as they were then are kept for watchedBytesAtFree (empty until then).
void watchFree(const void* address);
const std::vector<uint8_t>& watchedBytesAtFree();
int liveBlocks();   // GlobalAlloc and LocalAlloc blocks not yet freed
size_t liveBytes(); // their total size
int openFiles();    // HFILEs not yet closed
int openSearches(); // FindFirstFileA handles not yet closed

// ---- call counters and failure injection ----
// Every Win32 call of the layer counts its calls under its own name ("_lread").
unsigned callCount(const std::string& call);
// The nth call from now (1 = the next) of `call` fails with the call's error
// result; with keepFailing every later call fails too. Honoured by _lopen,
// _lcreat, _lread, _lwrite, _llseek, GlobalAlloc, GlobalLock, LocalAlloc,
// CreateDirectoryA, FindFirstFileA, GetFileAttributesA, SetFileTime, GetVolumeInformationA,
// GetModuleFileNameA, LoadLibraryA, SetCurrentDirectoryA, GetWindowsDirectoryA,
// GetSystemDirectoryA.
void failCall(const std::string& call, unsigned nth, bool keepFailing = false);
// The nth _lread or _lwrite from now moves at most `bytes` bytes (a short
// read or write); with keepFailing every later call is limited too.
void shortenCall(const std::string& call, unsigned nth, UINT bytes, bool keepFailing = false);
// From now until the next reset, every Win32 call of the layer is also written
// to one log, in order, under its own name: the order in which the logic
// reaches the platform.
void traceCalls();
const std::vector<std::string>& callTrace();
// Every call of `call` (_lopen, _lcreat, CreateDirectoryA, FindFirstFileA,
// GetFileAttributesA) on
// this Windows path fails; the path is compared in full form, without regard to case.
void failPath(const std::string& call, const std::string& winPath);

// ---- what the logic asked to create ----
// Every path given to a call that creates a file or a folder (_lcreat,
// CreateDirectoryA, CreateFileW, CreateDirectoryW), in order, whether the call
// then succeeded or not: a narrow call's path in the ANSI code page's bytes,
// a wide call's in UTF-8.
struct Creation {
    std::string call;
    std::string path;
    bool wide;
};
const std::vector<Creation>& creations();

// ---- message boxes: a scripted user ----
struct Box {
    HWND owner;
    std::string text; // UTF-8 for a box shown with MessageBoxW
    std::string caption;
    UINT style;
    int answer;
    bool wide = false; // shown with MessageBoxW
};
// Answers the next unanswered box; queued answers are used in order. With an
// empty queue a box gets the first button of its style (IDOK, IDABORT, IDYES,
// IDRETRY).
void answerNextBox(int answer);
// Called for every box before the queue; a non-zero result is the answer. The
// hook may change the world (swap a disk) before the logic goes on.
void setBoxHook(std::function<int(const Box&)> hook);
const std::vector<Box>& boxes();

// ---- windows and dialogs: recording doubles ----
// One log entry per window-system call, in order. Fields a call does not have
// stay 0 / empty.
struct Call {
    std::string name; // "ShowWindow", "SendDlgItemMessageA", ...
    HWND window;
    int id;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::string text;
};
const std::vector<Call>& calls();
std::vector<Call> callsNamed(const std::string& name);

HCURSOR currentCursor();              // the last SetCursor argument, initially none
const std::vector<LOGFONTA>& fonts(); // every CreateFontIndirectA, in order

struct Dialog {
    HINSTANCE instance;
    std::vector<BYTE> templateBytes; // the first 1024 bytes (fewer if the block is smaller)
    HWND owner;
    DLGPROC procedure;
    LPARAM parameter;
    HWND window; // the fake window of this dialog
    bool ended;  // EndDialog was called for it
    INT_PTR result;
};
const std::vector<Dialog>& dialogs();
// Runs inside DialogBoxIndirectParamA and may drive the dialog procedure
// (procedure(window, WM_INITDIALOG, 0, parameter), WM_COMMAND ...). The dialog's
// result is the EndDialog value when EndDialog was called, else the hook's result.
void setDialogHook(std::function<INT_PTR(Dialog&)> hook);
// Without a hook, dialogs return these results in order, then 0.
void queueDialogResult(INT_PTR result);
// GetDlgItem returns null for this control id from now on (in every dialog).
void markControlAbsent(int id);
// The parent of a control window from GetDlgItem; null for other windows.
HWND parentOf(HWND window);
// Results of SendMessageA / SendDlgItemMessageA (window = the control) /
// PostMessageA; without a hook they return 0 (PostMessageA TRUE).
void setMessageHook(std::function<LRESULT(const Call&)> hook);
// The per-control-id text store of SetDlgItemTextA / GetDlgItemTextA.
void setDlgItemText(int id, const std::string& text);
std::string dlgItemText(int id);

// ---- installer mode: processes, folders, access lists ----
struct ProcessStart {
    std::string application; // CreateProcessA's application name
    std::string commandLine;
    std::string currentDirectory;
    BOOL inheritHandles;
    DWORD flags;
};
// Every CreateProcessA, in order; by default each starts a program.
const std::vector<ProcessStart>& processStarts();
void setProcessStartFails(bool fails);
// The started program's exit code (default 0), and its run: the wait for it
// reports input for the windows this many times (default 0) before the
// program ends, calling whileRunning (when given) each time first.
void setProcessExitCode(DWORD code);
void setProcessRun(unsigned inputRounds, std::function<void()> whileRunning = nullptr);
void setTickCount(DWORD ticks);     // default 1000
void setCurrentProcessId(DWORD id); // default 0x1234
// What SystemFunction036 gives, in order, 4 bytes at a time (a word that
// runs out repeats the last); none makes the call absent. Default {0}.
void setRandomWords(std::vector<uint32_t> words, bool present = true);
// Every call of the security library, in order: its name, and for an access
// entry the flags, the mask and the SID's bytes.
struct SecurityCall {
    std::string name;
    DWORD flags = 0;
    DWORD mask = 0;
    std::vector<BYTE> sid;
};
const std::vector<SecurityCall>& securityCalls();
// The SID GetTokenInformation gives for the current user.
std::vector<BYTE> currentUserSid();
// Every folder CreateDirectoryA made, with whether a security descriptor came with it.
struct FolderMade {
    std::string path;
    bool withSecurity;
};
const std::vector<FolderMade>& foldersMade();
// Called by CreateDirectoryA with its path before it looks: the hook may make
// that folder first, as someone racing for the name would.
void setBeforeCreateDirectory(std::function<void(const std::string& winPath)> hook);
// Token, process and thread handles not yet closed.
int openKernelHandles();

} // namespace host
