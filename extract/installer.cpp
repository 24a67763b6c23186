// Installer mode: the private folder, the program's start and the wait for
// it, and the folder's clean-up.
//
// The folder is what keeps a planted file out of the program's way: its name
// cannot be guessed, it is always new (CreateDirectoryA fails on a name that
// is there, and then another name is tried), and on Windows NT only the
// current user and the system may enter it. The program is started by its
// full path with an explicit application name, so that no search of PATH,
// the current folder or the shell is involved.
#include "installer.h"
#include "pipeline.h"

#include "../base/abort.h"
#include "../base/bytes.h"

namespace {

const char noFolderText[] = "Cannot create a temporary folder to unpack into.";
const char cannotStartText[] = "Cannot start %s.";
const char advapiLibraryName[] = "ADVAPI32.DLL";
const char folderPrefix[] = "\\tvx";
constexpr unsigned folderNameDigits = 12;
constexpr uint32_t folderAttempts = 32; // names tried before giving up
constexpr int removeAttempts = 10;      // passes over a folder with files in use
constexpr DWORD removeRetryPause = 200; // ms between them
constexpr unsigned removePathSize = 2 * pathBufferSize;
constexpr DWORD versionNotNt = 0x80000000u;
// Wake for any input: keys, mouse, posted, timer, paint, sent and hot-key
// messages. QS_ALLINPUT of newer headers holds raw input as well, which
// Windows 9x and 2000 refuse.
constexpr DWORD anyInput = 0xFF;

// The access list's calls, in ADVAPI32 on Windows NT (on 9x they fail).
typedef BOOL(WINAPI* OpenProcessTokenCall)(HANDLE process, DWORD access, HANDLE* token);
typedef BOOL(WINAPI* GetTokenInformationCall)(HANDLE token, int infoClass, void* info, DWORD size,
                                              DWORD* needed);
typedef BOOL(WINAPI* InitializeAclCall)(void* acl, DWORD size, DWORD revision);
typedef BOOL(WINAPI* AddAccessAllowedAceExCall)(void* acl, DWORD revision, DWORD flags, DWORD mask,
                                                void* sid);
typedef BOOL(WINAPI* InitializeSecurityDescriptorCall)(void* descriptor, DWORD revision);
typedef BOOL(WINAPI* SetSecurityDescriptorDaclCall)(void* descriptor, BOOL present, void* acl,
                                                    BOOL defaulted);
typedef BOOL(WINAPI* SetSecurityDescriptorControlCall)(void* descriptor, WORD mask, WORD bits);
// RtlGenRandom, exported under this name since Windows XP.
typedef BYTE(WINAPI* GenRandomCall)(void* buffer, ULONG length);

constexpr DWORD tokenQuery = 0x8;          // TOKEN_QUERY
constexpr int tokenUserClass = 1;          // TokenUser
constexpr DWORD aclRevision = 2;           // ACL_REVISION
constexpr DWORD descriptorRevision = 1;    // SECURITY_DESCRIPTOR_REVISION
constexpr DWORD inheritToAll = 0x1 | 0x2;  // OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE
constexpr DWORD fullFileAccess = 0x1F01FF; // FILE_ALL_ACCESS
constexpr WORD daclProtected = 0x1000;     // SE_DACL_PROTECTED: nothing inherited from above
// GetCurrentProcess's pseudo handle, the same on every version.
const HANDLE currentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// The system's SID, S-1-5-18: revision 1, one sub-authority, the NT authority 5, 18.
alignas(4) const BYTE systemSid[12] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};

// A security descriptor with an access list for the current user and the
// system, and what it points into.
struct PrivateSecurity {
    SECURITY_ATTRIBUTES attributes;
    void* descriptor[8]; // an absolute descriptor: 20 bytes, 40 in the 64-bit twin
    uint32_t acl[32];    // the list's header and its two entries
    void* tokenUser[24]; // TOKEN_USER: the user's SID pointer, then the SID itself
};

HMODULE advapiLibrary(DWORD version) {
    return (version & versionNotNt) ? nullptr : GetModuleHandleA(advapiLibraryName);
}

// The security library's calls the descriptor takes, one after another
// (each name ends in a NUL), and where each lands in SecurityCalls.
const char securityCallNames[] = "OpenProcessToken\0GetTokenInformation\0InitializeAcl\0"
                                 "AddAccessAllowedAceEx\0InitializeSecurityDescriptor\0"
                                 "SetSecurityDescriptorDacl\0SetSecurityDescriptorControl";
struct SecurityCalls {
    OpenProcessTokenCall openProcessToken;
    GetTokenInformationCall getTokenInformation;
    InitializeAclCall initializeAcl;
    AddAccessAllowedAceExCall addAccessAllowedAceEx;
    InitializeSecurityDescriptorCall initializeSecurityDescriptor;
    SetSecurityDescriptorDaclCall setSecurityDescriptorDacl;
    SetSecurityDescriptorControlCall setSecurityDescriptorControl; // the last: may be missing
};
constexpr unsigned securityCallCount = sizeof(SecurityCalls) / sizeof(FARPROC);

// Builds the descriptor on Windows NT; false where there are no access lists
// (Windows 9x) or a call is missing (Windows NT 4 lacks the inheriting
// entries) or fails: the folder then gets the access its parent gives.
bool makePrivateSecurity(PrivateSecurity* security, DWORD version) {
    HMODULE advapi = advapiLibrary(version);
    if (!advapi) return false;
    FARPROC found[securityCallCount];
    const char* name = securityCallNames;
    for (unsigned i = 0; i < securityCallCount; i++) {
        found[i] = GetProcAddress(advapi, name);
        if (!found[i] && i + 1 < securityCallCount) return false;
        name += textLength(name) + 1;
    }
    SecurityCalls calls;
    static_assert(sizeof calls == sizeof found, "one entry point for each call");
    copyBytes(&calls, found, sizeof calls);

    HANDLE token;
    if (!calls.openProcessToken(currentProcess, tokenQuery, &token)) return false;
    DWORD needed = 0;
    BOOL known = calls.getTokenInformation(token, tokenUserClass, security->tokenUser,
                                           sizeof security->tokenUser, &needed);
    CloseHandle(token);
    if (!known || !calls.initializeAcl(security->acl, sizeof security->acl, aclRevision))
        return false;
    void* sids[2] = {security->tokenUser[0], const_cast<BYTE*>(systemSid)};
    for (void* sid : sids)
        if (!calls.addAccessAllowedAceEx(security->acl, aclRevision, inheritToAll, fullFileAccess,
                                         sid))
            return false;
    if (!calls.initializeSecurityDescriptor(security->descriptor, descriptorRevision) ||
        !calls.setSecurityDescriptorDacl(security->descriptor, TRUE, security->acl, FALSE))
        return false;
    if (calls.setSecurityDescriptorControl)
        calls.setSecurityDescriptorControl(security->descriptor, daclProtected, daclProtected);
    security->attributes.nLength = sizeof security->attributes;
    security->attributes.lpSecurityDescriptor = security->descriptor;
    security->attributes.bInheritHandle = FALSE;
    return true;
}

// A 32-bit mixer (the finaliser of MurmurHash3): every input bit moves every output bit.
uint32_t mixWord(uint32_t x) {
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

// Two words for a folder's name: the system's random numbers where it has
// them (Windows XP and later), mixed with the time, the stack's address and
// the attempt, which are all that Windows 9x offers.
void unpredictableWords(uint32_t* words, uint32_t attempt, DWORD version) {
    uint32_t local = 0;
    uint32_t seed = GetTickCount() ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&local));
    words[0] = mixWord(seed + attempt);
    words[1] = mixWord(words[0] ^ 0x9E3779B9u ^ attempt);
    HMODULE advapi = advapiLibrary(version);
    auto genRandom = reinterpret_cast<GenRandomCall>(reinterpret_cast<void (*)()>(
        advapi ? GetProcAddress(advapi, "SystemFunction036") : nullptr));
    uint32_t random[2] = {0, 0};
    if (genRandom && genRandom(random, sizeof random)) {
        words[0] ^= random[0];
        words[1] ^= random[1];
    }
}

void appendHex(char* text, uint32_t value, unsigned digits) {
    for (unsigned i = 0; i < digits; i++)
        text[i] = "0123456789abcdef"[(value >> (4 * (digits - 1 - i))) & 0xF];
    text[digits] = 0;
}

// Writes bytes into a buffer of a fixed size; overflow is kept and the text
// stays terminated.
struct TextWriter {
    char* text;
    uint32_t size;
    uint32_t length;
    bool overflow;
};

void put(TextWriter* w, const char* text, uint32_t n) {
    if (w->overflow || w->length + n >= w->size) {
        w->overflow = true;
        return;
    }
    copyBytes(w->text + w->length, text, n);
    w->length += n;
    w->text[w->length] = 0;
}

void putText(TextWriter* w, const char* text) {
    put(w, text, textLength(text));
}

void waitForProcess(HANDLE process) {
    for (;;) {
        DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, anyInput);
        // The program ended; or the wait failed, which waiting again would too.
        if (woke != WAIT_OBJECT_0 + 1) return;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

bool isDotName(const char* name) {
    return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]));
}

// The name a found entry is reached by: its short name when its long one has
// characters the ANSI code page lacks (they come back as '?').
const char* reachableName(const WIN32_FIND_DATAA* found) {
    for (const char* p = found->cFileName; *p; p++)
        if (*p == '?' && found->cAlternateFileName[0]) return found->cAlternateFileName;
    return found->cFileName;
}

// Deletes what the folder path[0, length) holds; true when all of it went.
bool removeContents(char* path, uint32_t length) {
    if (length + 3 > removePathSize) return false;
    copyBytes(path + length, "\\*", 3);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    path[length] = 0;
    if (search == INVALID_HANDLE_VALUE) return true;
    bool all = true;
    do {
        const char* name = reachableName(&found);
        uint32_t n = textLength(name);
        if (isDotName(name)) continue;
        if (length + 1 + n + 1 > removePathSize) {
            all = false;
            continue;
        }
        path[length] = '\\';
        copyBytes(path + length + 1, name, n + 1);
        DWORD attributes = found.dwFileAttributes;
        if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        BOOL removed = FALSE;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A junction or a folder link is removed as the link: what it
            // points to lies outside and is never entered.
            if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) removeContents(path, length + 1 + n);
            removed = RemoveDirectoryA(path);
        }
        // A file, a file link (as the link itself), or a folder link that
        // RemoveDirectoryA does not take (Wine's links to Unix folders).
        if (!removed) removed = DeleteFileA(path);
        if (!removed) all = false;
        path[length] = 0;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return all;
}

void ignoreEntry(void*, const ExtractRun*) {}

} // namespace

// Aligned as its pointers are: as a large object the compiler would pad the
// stub's constants before it.
alignas(void*) const ExtractProgress quietProgress = {ignoreEntry, ignoreEntry, ignoreEntry,
                                                      ignoreEntry};

void takeOwnArguments(InstallerSetup* setup, const char* commandTail) {
    const char* p = commandTail;
    while (*p == ' ')
        p++;
    if (*p == '-' || *p == '/') {
        const char* word = p + 1;
        uint32_t n = 0;
        while (word[n] && word[n] != ' ')
            n++;
        char upper[7];
        bool own = n == 4 || n == 6;
        for (uint32_t i = 0; own && i < n; i++)
            upper[i] = static_cast<char>(word[i] & ~0x20);
        if (own && !bytesDiffer(upper, n == 4 ? "AUTO" : "NOAUTO", n)) {
            p = word + n;
            while (*p == ' ')
                p++;
        }
    }
    TextWriter w = {setup->ownArguments, ownArgumentsSize, 0, false};
    setup->ownArguments[0] = 0;
    putText(&w, p);
    setup->ownArgumentsTooLong = w.overflow;
}

void privateFolderName(char* folder, const char* base, uint32_t high, uint32_t low) {
    uint32_t n = textLength(base);
    copyBytes(folder, base, n);
    copyBytes(folder + n, folderPrefix, sizeof folderPrefix);
    char* digits = folder + n + sizeof folderPrefix - 1;
    appendHex(digits, high & 0xFFFF, 4);
    appendHex(digits + 4, low, 8);
}

bool makePrivateFolder(char* folder, DWORD version) {
    folder[0] = 0;
    char base[pathBufferSize];
    if (!defaultTargetFolder(base)) return false;
    // Room for the name, and for the entries' names after it.
    if (textLength(base) + sizeof folderPrefix + folderNameDigits >= pathBufferSize) return false;
    PrivateSecurity security;
    fillBytes(&security, 0, sizeof security);
    LPSECURITY_ATTRIBUTES attributes =
        makePrivateSecurity(&security, version) ? &security.attributes : nullptr;
    uint32_t words[2];
    for (uint32_t attempt = 0; attempt < folderAttempts; attempt++) {
        unpredictableWords(words, attempt, version);
        privateFolderName(folder, base, words[0], words[1]);
        if (CreateDirectoryA(folder, attributes)) return true;
        // A name that is there is never taken: try another. Any other failure
        // (no such folder, no access) would fail again.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    folder[0] = 0;
    return false;
}

bool buildProgramCommand(const InstallerSetup* setup, const char* folder, char* path, char* line) {
    TextWriter p = {path, pathBufferSize, 0, false};
    path[0] = 0;
    putText(&p, folder);
    put(&p, "\\", 1);
    putText(&p, setup->program);
    TextWriter w = {line, programCommandSize, 0, false};
    line[0] = 0;
    put(&w, "\"", 1);
    putText(&w, path);
    put(&w, "\"", 1);
    const char* a = setup->arguments;
    if (*a) put(&w, " ", 1);
    for (; *a; a++) {
        if (a[0] == '%' && a[1] == '*') {
            if (setup->ownArgumentsTooLong) w.overflow = true;
            putText(&w, setup->ownArguments);
            a++;
        } else {
            put(&w, a, 1);
        }
    }
    return !p.overflow && !w.overflow;
}

int runProgram(const InstallerSetup* setup, const char* folder) {
    char path[pathBufferSize];
    char line[programCommandSize];
    STARTUPINFOA startup;
    fillBytes(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    fillBytes(&process, 0, sizeof process);
    if (!buildProgramCommand(setup, folder, path, line) ||
        !CreateProcessA(path, line, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup,
                        &process)) {
        char text[messageBufferSize];
        wsprintfA(text, cannotStartText, setup->program);
        messageBox(text, MB_ICONERROR);
        return exitFailed;
    }
    CloseHandle(process.hThread);
    waitForProcess(process.hProcess);
    DWORD code = exitFailed;
    if (!GetExitCodeProcess(process.hProcess, &code)) code = exitFailed;
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

bool removeFolderTree(const char* folder) {
    char path[removePathSize];
    uint32_t length = textLength(folder);
    if (!length || length >= pathBufferSize) return false;
    for (int attempt = 1;; attempt++) {
        copyBytes(path, folder, length + 1);
        bool emptied = removeContents(path, length);
        if (emptied) {
            SetFileAttributesA(folder, FILE_ATTRIBUTE_NORMAL);
            if (RemoveDirectoryA(folder)) return true;
        }
        if (attempt == removeAttempts) return false;
        // A program that started another one may still hold files open.
        Sleep(removeRetryPause);
    }
}

int runInstaller(const InstallerSetup* setup, ExtractRun* run, const ExtractProgress* progress,
                 void* context, void (*waiting)(void* context, int started)) {
    if (!setup->givenFolder && !makePrivateFolder(run->targetFolder, setup->version)) {
        messageBox(noFolderText, MB_ICONERROR);
        setExitCode(exitFailed);
        return abortGiveUp;
    }
    int result = runExtraction(run, progress, context);
    if (result == 0) {
        if (waiting) waiting(context, 1);
        setExitCode(runProgram(setup, run->targetFolder));
        if (waiting) waiting(context, 0);
    }
    if (!setup->keepFolder) removeFolderTree(run->targetFolder);
    return result;
}
