// The calls of installer mode: the last error, a folder's listing and the
// removal of what it holds, the program's process and the wait for it, the
// security library's access-list calls, and the sources of a folder's name.
#include "host_internal.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host::detail {

namespace {

DWORD lastError;

// Folder listings, by handle: firstListing + 8 * slot.
constexpr uintptr_t firstListing = 0x6E000;
struct Listing {
    bool live = false;
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};
std::vector<Listing> listings;

const HANDLE tokenHandle = HANDLE(uintptr_t(0x7A0));
const HANDLE processHandle = HANDLE(uintptr_t(0x7B0));
const HANDLE threadHandle = HANDLE(uintptr_t(0x7B4));
std::vector<HANDLE> liveHandles;

std::vector<host::ProcessStart> starts;
bool startFails;
DWORD programExitCode;
unsigned inputRounds;
std::function<void()> whileRunning;
DWORD ticks;
DWORD processId;
std::vector<uint32_t> randomWords;
bool randomPresent;
size_t randomAt;
std::vector<host::SecurityCall> securityLog;
std::vector<host::FolderMade> folders;
std::function<void(const std::string&)> beforeCreateDirectory;

// S-1-5-21-100-200-300-1001: revision, count, the NT authority, five sub-authorities.
const std::vector<BYTE> userSid = {1, 5, 0,   0, 0, 0, 0,  5, 21, 0, 0,   0, 100, 0,
                                   0, 0, 200, 0, 0, 0, 44, 1, 0,  0, 233, 3, 0,   0};

std::vector<BYTE> sidBytes(const void* sid) {
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + 8 + 4 * bytes[1]);
}

void openHandle(HANDLE handle) {
    liveHandles.push_back(handle);
}

WIN32_FIND_DATAA foundEntry(const std::string& hostPath, const std::string& name) {
    WIN32_FIND_DATAA found;
    std::memset(&found, 0, sizeof found);
    struct stat st;
    if (lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        struct stat target;
        found.dwFileAttributes = FILE_ATTRIBUTE_REPARSE_POINT;
        if (stat(hostPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
            found.dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else {
        found.dwFileAttributes =
            S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        if (!(st.st_mode & S_IWUSR)) found.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
        found.nFileSizeLow = DWORD(uint64_t(st.st_size));
    }
    std::strncpy(found.cFileName, name.c_str(), MAX_PATH - 1);
    return found;
}

// ---- the security library ----

void noteSecurity(const char* name, DWORD flags = 0, DWORD mask = 0, const void* sid = nullptr) {
    host::SecurityCall call{name, flags, mask, {}};
    if (sid) call.sid = sidBytes(sid);
    securityLog.push_back(call);
}

BOOL WINAPI hostOpenProcessToken(HANDLE process, DWORD access, HANDLE* token) {
    noteSecurity("OpenProcessToken", access);
    if (process != GetCurrentProcess()) return FALSE;
    *token = tokenHandle;
    openHandle(tokenHandle);
    return TRUE;
}

// TokenUser: the SID's address and its attributes, the SID behind them.
BOOL WINAPI hostGetTokenInformation(HANDLE token, int infoClass, void* info, DWORD size,
                                    DWORD* needed) {
    noteSecurity("GetTokenInformation", DWORD(infoClass));
    const size_t head = 2 * sizeof(void*);
    *needed = DWORD(head + userSid.size());
    if (token != tokenHandle || infoClass != 1 || size < *needed) return FALSE;
    BYTE* bytes = static_cast<BYTE*>(info);
    std::memset(bytes, 0, head);
    std::memcpy(bytes + head, userSid.data(), userSid.size());
    void* sid = bytes + head;
    std::memcpy(bytes, &sid, sizeof sid);
    return TRUE;
}

BOOL WINAPI hostInitializeAcl(void* acl, DWORD size, DWORD revision) {
    noteSecurity("InitializeAcl", revision, size);
    std::memset(acl, 0, 8);
    static_cast<BYTE*>(acl)[0] = BYTE(revision);
    return size >= 8;
}

BOOL WINAPI hostAddAccessAllowedAceEx(void* acl, DWORD revision, DWORD flags, DWORD mask,
                                      void* sid) {
    (void)acl;
    (void)revision;
    noteSecurity("AddAccessAllowedAceEx", flags, mask, sid);
    return TRUE;
}

BOOL WINAPI hostAddAccessAllowedAce(void* acl, DWORD revision, DWORD mask, void* sid) {
    (void)acl;
    (void)revision;
    noteSecurity("AddAccessAllowedAce", 0, mask, sid);
    return TRUE;
}

BOOL WINAPI hostInitializeSecurityDescriptor(void* descriptor, DWORD revision) {
    (void)descriptor;
    noteSecurity("InitializeSecurityDescriptor", revision);
    return TRUE;
}

BOOL WINAPI hostSetSecurityDescriptorDacl(void* descriptor, BOOL present, void* acl,
                                          BOOL defaulted) {
    (void)descriptor;
    noteSecurity("SetSecurityDescriptorDacl", DWORD(present), DWORD(defaulted));
    return acl != nullptr || !present;
}

BOOL WINAPI hostSetSecurityDescriptorControl(void* descriptor, WORD mask, WORD bits) {
    (void)descriptor;
    noteSecurity("SetSecurityDescriptorControl", bits, mask);
    return TRUE;
}

BOOLEAN WINAPI hostGenRandom(void* buffer, ULONG length) {
    noteSecurity("SystemFunction036", 0, length);
    BYTE* bytes = static_cast<BYTE*>(buffer);
    for (ULONG i = 0; i < length; i += 4) {
        uint32_t word =
            randomWords.empty() ? 0 : randomWords[std::min(randomAt, randomWords.size() - 1)];
        randomAt++;
        std::memcpy(bytes + i, &word, std::min<ULONG>(4, length - i));
    }
    return TRUE;
}

template <typename Function> FARPROC entry(Function function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

} // namespace

void setLastError(DWORD error) {
    lastError = error;
}

void aboutToCreateDirectory(const char* path) {
    if (beforeCreateDirectory) beforeCreateDirectory(path);
}

void noteFolderMade(const char* path, bool withSecurity) {
    folders.push_back({path, withSecurity});
}

bool isFolderListing(const char* pattern) {
    size_t n = std::strlen(pattern);
    return n >= 2 && pattern[n - 1] == '*' && (pattern[n - 2] == '\\' || pattern[n - 2] == '/');
}

HANDLE findInFolder(const char* pattern, LPWIN32_FIND_DATAA found) {
    std::string folder(pattern, std::strlen(pattern) - 2);
    Resolved r;
    struct stat st;
    if (!resolve(folder.c_str(), r) || !r.exists || stat(r.host.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        lastError = ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    Listing listing;
    listing.live = true;
    std::vector<std::string> names;
    if (DIR* dir = opendir(r.host.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    if (!r.isRoot) names.insert(names.begin(), {".", ".."});
    for (const std::string& name : names)
        listing.entries.push_back(foundEntry(r.host + "/" + name, name));
    if (listing.entries.empty()) {
        lastError = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    *found = listing.entries[0];
    listing.next = 1;
    size_t slot = 0;
    while (slot < listings.size() && listings[slot].live)
        slot++;
    if (slot == listings.size()) listings.emplace_back();
    listings[slot] = std::move(listing);
    return HANDLE(firstListing + 8 * slot);
}

Listing* listingOf(HANDLE search) {
    uintptr_t value = uintptr_t(search);
    if (value < firstListing || (value - firstListing) % 8) return nullptr;
    size_t slot = (value - firstListing) / 8;
    return slot < listings.size() && listings[slot].live ? &listings[slot] : nullptr;
}

bool closeFolderListing(HANDLE search) {
    Listing* listing = listingOf(search);
    if (!listing) return false;
    *listing = Listing{};
    return true;
}

int liveFolderListings() {
    return int(
        std::count_if(listings.begin(), listings.end(), [](const Listing& l) { return l.live; }));
}

FARPROC securityEntry(const char* name) {
    struct Named {
        const char* name;
        FARPROC function;
    } const table[] = {
        {"OpenProcessToken", entry(hostOpenProcessToken)},
        {"GetTokenInformation", entry(hostGetTokenInformation)},
        {"InitializeAcl", entry(hostInitializeAcl)},
        {"AddAccessAllowedAceEx", entry(hostAddAccessAllowedAceEx)},
        {"AddAccessAllowedAce", entry(hostAddAccessAllowedAce)},
        {"InitializeSecurityDescriptor", entry(hostInitializeSecurityDescriptor)},
        {"SetSecurityDescriptorDacl", entry(hostSetSecurityDescriptorDacl)},
        {"SetSecurityDescriptorControl", entry(hostSetSecurityDescriptorControl)},
    };
    for (const Named& n : table)
        if (std::strcmp(n.name, name) == 0) return n.function;
    if (randomPresent && std::strcmp(name, "SystemFunction036") == 0) return entry(hostGenRandom);
    return nullptr;
}

void resetInstaller() {
    lastError = 0;
    listings.clear();
    liveHandles.clear();
    starts.clear();
    startFails = false;
    programExitCode = 0;
    inputRounds = 0;
    whileRunning = nullptr;
    ticks = 1000;
    processId = 0x1234;
    randomWords = {0};
    randomPresent = true;
    randomAt = 0;
    securityLog.clear();
    folders.clear();
    beforeCreateDirectory = nullptr;
}

} // namespace host::detail

using namespace host::detail;

namespace host {

const std::vector<ProcessStart>& processStarts() {
    return starts;
}
void setProcessStartFails(bool fails) {
    startFails = fails;
}
void setProcessExitCode(DWORD code) {
    programExitCode = code;
}
void setProcessRun(unsigned rounds, std::function<void()> hook) {
    inputRounds = rounds;
    whileRunning = std::move(hook);
}
void setTickCount(DWORD value) {
    ticks = value;
}
void setCurrentProcessId(DWORD id) {
    processId = id;
}
void setRandomWords(std::vector<uint32_t> words, bool present) {
    randomWords = std::move(words);
    randomPresent = present;
    randomAt = 0;
}
const std::vector<SecurityCall>& securityCalls() {
    return securityLog;
}
std::vector<BYTE> currentUserSid() {
    return userSid;
}
const std::vector<FolderMade>& foldersMade() {
    return folders;
}
void setBeforeCreateDirectory(std::function<void(const std::string&)> hook) {
    beforeCreateDirectory = std::move(hook);
}
int openKernelHandles() {
    return int(liveHandles.size());
}

} // namespace host

DWORD WINAPI GetLastError(void) {
    HOST_CALL("GetLastError");
    enterCall(hostCall_);
    return lastError;
}

BOOL WINAPI FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA found) {
    HOST_CALL("FindNextFileA");
    enterCall(hostCall_);
    Listing* listing = listingOf(search);
    if (!listing || listing->next >= listing->entries.size()) return FALSE;
    *found = listing->entries[listing->next++];
    return TRUE;
}

// What DeleteFileA and RemoveDirectoryA remove, as lstat sees it: false (with
// the last error set) when the call fails as injected or there is nothing.
static bool findForRemoval(CallSlot& slot, LPCSTR path, std::string& hostPath, struct stat& st,
                           DWORD missingError) {
    lastError = ERROR_ACCESS_DENIED;
    if (failsNow(slot) || !path || pathFails(slot, path)) return false;
    Resolved r;
    if (!resolve(path, r) || !r.exists || r.isRoot || lstat(r.host.c_str(), &st) != 0) {
        lastError = missingError;
        return false;
    }
    hostPath = r.host;
    return true;
}

BOOL WINAPI DeleteFileA(LPCSTR path) {
    HOST_CALL("DeleteFileA");
    std::string hostPath;
    struct stat st;
    if (!findForRemoval(hostCall_, path, hostPath, st, ERROR_FILE_NOT_FOUND)) return FALSE;
    return !S_ISDIR(st.st_mode) && unlink(hostPath.c_str()) == 0;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR path) {
    HOST_CALL("RemoveDirectoryA");
    std::string hostPath;
    struct stat st;
    if (!findForRemoval(hostCall_, path, hostPath, st, ERROR_PATH_NOT_FOUND)) return FALSE;
    // A link goes as the link; its target stays.
    return S_ISLNK(st.st_mode) ? unlink(hostPath.c_str()) == 0
                               : S_ISDIR(st.st_mode) && rmdir(hostPath.c_str()) == 0;
}

BOOL WINAPI SetFileAttributesA(LPCSTR path, DWORD attributes) {
    HOST_CALL("SetFileAttributesA");
    enterCall(hostCall_);
    (void)attributes;
    Resolved r;
    return path && resolve(path, r) && r.exists;
}

void WINAPI Sleep(DWORD milliseconds) {
    HOST_CALL("Sleep");
    enterCall(hostCall_);
    (void)milliseconds;
}

DWORD WINAPI GetTickCount(void) {
    HOST_CALL("GetTickCount");
    enterCall(hostCall_);
    return ticks;
}

DWORD WINAPI GetCurrentProcessId(void) {
    HOST_CALL("GetCurrentProcessId");
    enterCall(hostCall_);
    return processId;
}

HANDLE WINAPI GetCurrentProcess(void) {
    HOST_CALL("GetCurrentProcess");
    enterCall(hostCall_);
    return HANDLE(intptr_t(-1));
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    HOST_CALL("CloseHandle");
    enterCall(hostCall_);
    auto it = std::find(liveHandles.begin(), liveHandles.end(), handle);
    if (it == liveHandles.end()) return FALSE;
    liveHandles.erase(it);
    return TRUE;
}

BOOL WINAPI CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES process,
                           LPSECURITY_ATTRIBUTES thread, BOOL inheritHandles, DWORD flags,
                           LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startup,
                           PROCESS_INFORMATION* information) {
    HOST_CALL("CreateProcessA");
    enterCall(hostCall_);
    (void)process;
    (void)thread;
    (void)environment;
    starts.push_back({application ? application : "", commandLine ? commandLine : "",
                      currentDirectory ? currentDirectory : "", inheritHandles, flags});
    if (startFails || !startup || startup->cb != sizeof *startup) return FALSE;
    information->hProcess = processHandle;
    information->hThread = threadHandle;
    information->dwProcessId = 0x2000;
    information->dwThreadId = 0x2004;
    openHandle(processHandle);
    openHandle(threadHandle);
    return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD code) {
    HOST_CALL("GetExitCodeProcess");
    enterCall(hostCall_);
    if (process != processHandle) return FALSE;
    *code = programExitCode;
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    HOST_CALL("WaitForSingleObject");
    enterCall(hostCall_);
    (void)milliseconds;
    return handle == processHandle ? WAIT_OBJECT_0 : WAIT_FAILED;
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                       DWORD milliseconds, DWORD wakeMask) {
    HOST_CALL("MsgWaitForMultipleObjects");
    enterCall(hostCall_);
    (void)waitAll;
    (void)milliseconds;
    (void)wakeMask;
    if (count != 1 || handles[0] != processHandle) return WAIT_FAILED;
    if (inputRounds == 0) return WAIT_OBJECT_0;
    inputRounds--;
    if (whileRunning) whileRunning();
    return WAIT_OBJECT_0 + count;
}
