// Shared internals of the host platform layer: call slots (counters and
// injected faults), Windows path resolution, and the per-area reset hooks.
// Only platform/host/*.cpp include this.
#pragma once

#include "host_control.h"

#include <string>
#include <vector>

namespace host::detail {

// One per Win32 call name: its counter and pending faults.
struct CallSlot {
    std::string name;
    unsigned count = 0;
    // A fault fires on call number `at` (absolute count); keep extends it to
    // every later call. limit < 0 is an error result, else a byte limit.
    struct Fault {
        unsigned at;
        bool keep;
        long limit;
    };
    std::vector<Fault> faults;
    std::vector<std::string> failPaths; // full Windows forms, upper-cased
};

CallSlot& callSlot(const char* name);

// Counts the call; returns the fault that applies to it, or none.
const CallSlot::Fault* enterCall(CallSlot& slot);

// Counts a call and reports whether it must fail as a whole.
bool failsNow(CallSlot& slot);

// Marks the start of a call: `hostCall_` is the slot of this call name.
#define HOST_CALL(name) static ::host::detail::CallSlot& hostCall_ = ::host::detail::callSlot(name)

// A Windows path in full form: a drive letter or a UNC prefix, then components.
struct WinPath {
    char drive = 0;    // 'A'..'Z', or 0 for a UNC path
    std::string share; // "\\server\share" as written, for a UNC path
    std::vector<std::string> parts;
};
bool fullPath(const char* path, WinPath& out);
std::string formatPath(const WinPath& path);

// Where a Windows path lands on the host.
struct Resolved {
    std::string host;       // the host path
    std::string lastName;   // on-disk spelling of the last component ("" at a root)
    bool exists = false;    // the whole path exists
    bool isRoot = false;    // the path is a drive or share root
    bool parentDir = false; // the parent exists and is a folder
    std::string streamOf;   // for a stream of a file, the file's host path
};
// False when the drive or share is not mapped, the drive has no medium, or a
// component holds a character Windows refuses in names.
bool resolve(const char* path, Resolved& out, WinPath* full = nullptr);

// True when `path` (full form) is named by failPath for this call.
bool pathFails(const CallSlot& slot, const char* path);

// UTF-16 (length units, or up to the terminator when length < 0) as UTF-8,
// and back; an unpaired surrogate becomes U+FFFD.
std::string utf8Of(const WCHAR* text, int length = -1);
std::vector<WCHAR> utf16Of(const std::string& text);

// The wide-character file calls GetProcAddress serves on the kernel, by name,
// or none (host::setWideCalls).
FARPROC wideFileEntry(const char* name);
// SetWindowTextW, which GetProcAddress serves on the window library.
FARPROC wideWindowEntry(const char* name);

// Adds to host::creations. A wide call records its own path and forwards to
// the narrow call with forwardingWide set, which then records nothing.
void recordCreation(const char* call, const char* path, bool wide);
extern bool forwardingWide;

// Per-area state resets, called by host::reset().
void resetFiles();
void resetFolders();
void resetMemory();
void resetProcess();
void resetText();
void resetTime();
void resetWindows();
void resetUi();
void resetWide();
void resetInstaller();

// Installer mode's calls (installer.cpp): the last error the file calls set,
// the folders CreateDirectoryA made, folder listings ("FOLDER\\*") for
// FindFirstFileA, and the security library's entry points by name.
void setLastError(DWORD error);
void aboutToCreateDirectory(const char* path);
void noteFolderMade(const char* path, bool withSecurity);
bool isFolderListing(const char* pattern);
HANDLE findInFolder(const char* pattern, LPWIN32_FIND_DATAA found);
bool closeFolderListing(HANDLE search);
int liveFolderListings();
FARPROC securityEntry(const char* name);

// A message box shown with MessageBoxW, its texts in UTF-8.
int wideMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style);

// Appends one entry to the window-system call log (host::calls()).
void recordCall(host::Call call);

// The usable size of a live memory block from `address` on, or 0 when the
// address is not inside one.
size_t blockBytesFrom(const void* address);

} // namespace host::detail
