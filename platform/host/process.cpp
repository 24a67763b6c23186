// Process and module calls, the shell library, WinExec, the registry, the
// environment and the Windows folder, and ExitProcess that unwinds to a guard.
#include "host_internal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>

#if defined(__SANITIZE_ADDRESS__)
#define HOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_ASAN 1
#endif
#endif
#ifdef HOST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

std::vector<char> commandLine;
std::string moduleFileName;
std::string windowsDirectory;
std::string systemDirectory;
std::map<std::string, std::string, NoCase> environment;
std::map<std::string, std::string, NoCase> registry;
DWORD version;
UINT lastErrorMode;
bool shellPresent;
std::map<std::string, FARPROC, NoCase> shellEntries;
int librariesLoaded;
std::vector<std::string> libraryNames;
bool hasSetDefaultDllDirectories;
bool hasSetDllDirectory;
host::DllSearch dllSearchState;
UINT winExecResult;
std::vector<host::WinExecCall> winExecs;

const HMODULE moduleHandle = HMODULE(uintptr_t(0x400000));
const HMODULE shellHandle = HMODULE(uintptr_t(0x7C9C0000));
const HMODULE kernelHandle = HMODULE(uintptr_t(0x7C800000));
const HMODULE userHandle = HMODULE(uintptr_t(0x7E410000));
const HMODULE advapiHandle = HMODULE(uintptr_t(0x77DD0000));
const char shellName[] = "SHELL32.DLL";

[[noreturn]] INT_PTR unscriptedShellCall() {
    std::fprintf(stderr, "host layer: a shell entry point was called that no test scripted\n");
    std::abort();
}

BOOL WINAPI hostSetDefaultDllDirectories(DWORD flags) {
    HOST_CALL("SetDefaultDllDirectories");
    host::detail::enterCall(hostCall_);
    dllSearchState.defaultSet = true;
    dllSearchState.defaultFlags = flags;
    return TRUE;
}

BOOL WINAPI hostSetDllDirectoryA(LPCSTR path) {
    HOST_CALL("SetDllDirectoryA");
    host::detail::enterCall(hostCall_);
    dllSearchState.directorySet = true;
    dllSearchState.directoryNull = !path;
    dllSearchState.directory = path ? path : "";
    return TRUE;
}

// The kernel's entry points that GetProcAddress serves, as far as the host has them.
FARPROC kernelEntry(const char* name) {
    if (hasSetDefaultDllDirectories && std::strcmp(name, "SetDefaultDllDirectories") == 0)
        return reinterpret_cast<FARPROC>(
            reinterpret_cast<void (*)()>(hostSetDefaultDllDirectories));
    if (hasSetDllDirectory && std::strcmp(name, "SetDllDirectoryA") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(hostSetDllDirectoryA));
    return host::detail::wideFileEntry(name);
}

// The shell library's name, bare or as its full path in the system folder.
bool namesShellLibrary(const char* name) {
    if (strcasecmp(name, shellName) == 0) return true;
    const std::string full = systemDirectory + "\\" + shellName;
    return strcasecmp(name, full.c_str()) == 0;
}

bool namesKernelLibrary(const char* name) {
    return strcasecmp(name, "KERNEL32.DLL") == 0 || strcasecmp(name, "KERNEL32") == 0;
}

// The jump buffers of the active guards, innermost last, and the exit code.
std::vector<void**> guards;
int exitCode;

// Copies text into a Win32 buffer: the length on success, else the size needed
// including the terminator.
DWORD copyOut(const std::string& text, LPSTR buffer, DWORD size) {
    if (!buffer || size < text.size() + 1) return DWORD(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return DWORD(text.size());
}

} // namespace

void host::detail::resetProcess() {
    host::setCommandLine("\"C:\\SFX\\SETUP.EXE\"");
    moduleFileName = "C:\\SFX\\SETUP.EXE";
    windowsDirectory = "C:\\WINDOWS";
    systemDirectory = "C:\\WINDOWS\\SYSTEM32";
    environment.clear();
    registry.clear();
    version = 0x4A61000A;
    lastErrorMode = 0;
    shellPresent = true;
    shellEntries.clear();
    for (const char* name : {"SHBrowseForFolder", "SHGetMalloc", "SHGetPathFromIDList"})
        shellEntries[name] = FARPROC(unscriptedShellCall);
    librariesLoaded = 0;
    libraryNames.clear();
    hasSetDefaultDllDirectories = hasSetDllDirectory = true;
    dllSearchState = {};
    winExecResult = 33;
    winExecs.clear();
}

namespace host {

void setEnv(const std::string& name, const char* value) {
    if (value)
        environment[name] = value;
    else
        environment.erase(name);
}
void setWindowsDirectory(const std::string& winPath) {
    windowsDirectory = winPath;
}
void setCommandLine(const std::string& line) {
    commandLine.assign(line.begin(), line.end());
    commandLine.push_back(0);
}
void setModuleFileName(const std::string& winPath) {
    moduleFileName = winPath;
}
void setVersion(DWORD value) {
    version = value;
}
UINT errorMode() {
    return lastErrorMode;
}
void setShellLibraryPresent(bool present) {
    shellPresent = present;
}
void setShellEntry(const std::string& name, FARPROC function) {
    shellEntries[name] = function;
}
int loadedLibraries() {
    return librariesLoaded;
}
const std::vector<std::string>& libraryRequests() {
    return libraryNames;
}
void setSystemDirectory(const std::string& winPath) {
    systemDirectory = winPath;
}
void setDllSearchEntries(bool setDefaultDllDirectories, bool setDllDirectory) {
    hasSetDefaultDllDirectories = setDefaultDllDirectories;
    hasSetDllDirectory = setDllDirectory;
}
const DllSearch& dllSearch() {
    return dllSearchState;
}
void setWinExecResult(UINT result) {
    winExecResult = result;
}
const std::vector<WinExecCall>& winExecCalls() {
    return winExecs;
}
void setRegistryValue(const std::string& subKey, const char* value) {
    if (value)
        registry[subKey] = value;
    else
        registry.erase(subKey);
}

int runGuarded(const std::function<void()>& fn) {
    // Locals are not used after the jump back, so nothing here needs volatile.
    void* jumpBuffer[5];
    guards.push_back(jumpBuffer);
    if (__builtin_setjmp(jumpBuffer)) {
        guards.pop_back();
        return exitCode;
    }
    fn();
    guards.pop_back();
    return -1;
}

} // namespace host

LPSTR WINAPI GetCommandLineA(void) {
    HOST_CALL("GetCommandLineA");
    host::detail::enterCall(hostCall_);
    return commandLine.data();
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    HOST_CALL("GetModuleHandleA");
    host::detail::enterCall(hostCall_);
    if (!name) return moduleHandle;
    if (namesKernelLibrary(name)) return kernelHandle;
    if (strcasecmp(name, "USER32.DLL") == 0 || strcasecmp(name, "USER32") == 0) return userHandle;
    if (strcasecmp(name, "ADVAPI32.DLL") == 0 || strcasecmp(name, "ADVAPI32") == 0)
        return advapiHandle;
    return shellPresent && librariesLoaded > 0 && namesShellLibrary(name) ? shellHandle : nullptr;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    HOST_CALL("GetModuleFileNameA");
    if (host::detail::failsNow(hostCall_) || (module && module != moduleHandle) || !buffer || !size)
        return 0;
    // Too small a buffer gets the text cut to fit, terminated, and the result
    // is the buffer size.
    const size_t n = moduleFileName.size() < size ? moduleFileName.size() : size - 1;
    std::memcpy(buffer, moduleFileName.c_str(), n);
    buffer[n] = 0;
    return n == moduleFileName.size() ? DWORD(n) : size;
}

void WINAPI ExitProcess(UINT code) {
    HOST_CALL("ExitProcess");
    host::detail::enterCall(hostCall_);
    if (guards.empty()) {
        std::fprintf(stderr, "host layer: ExitProcess(%u) outside host::runGuarded\n", code);
        std::abort();
    }
    exitCode = int(code);
#ifdef HOST_ASAN
    __asan_handle_no_return();
#endif
    __builtin_longjmp(guards.back(), 1);
}

UINT WINAPI SetErrorMode(UINT mode) {
    HOST_CALL("SetErrorMode");
    host::detail::enterCall(hostCall_);
    UINT previous = lastErrorMode;
    lastErrorMode = mode;
    return previous;
}

DWORD WINAPI GetVersion(void) {
    HOST_CALL("GetVersion");
    host::detail::enterCall(hostCall_);
    return version;
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    HOST_CALL("LoadLibraryA");
    if (name) libraryNames.push_back(name);
    if (host::detail::failsNow(hostCall_) || !name || !shellPresent || !namesShellLibrary(name))
        return nullptr;
    librariesLoaded++;
    return shellHandle;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    HOST_CALL("GetProcAddress");
    host::detail::enterCall(hostCall_);
    if (!name || uintptr_t(name) < 0x10000) return nullptr;
    if (module == kernelHandle) return kernelEntry(name);
    if (module == userHandle) return host::detail::wideWindowEntry(name);
    if (module == advapiHandle) return host::detail::securityEntry(name);
    if (module != shellHandle) return nullptr;
    auto it = shellEntries.find(name);
    return it == shellEntries.end() ? nullptr : it->second;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    HOST_CALL("FreeLibrary");
    host::detail::enterCall(hostCall_);
    if (module != shellHandle || librariesLoaded == 0) return FALSE;
    librariesLoaded--;
    return TRUE;
}

UINT WINAPI WinExec(LPCSTR line, UINT show) {
    HOST_CALL("WinExec");
    host::detail::enterCall(hostCall_);
    winExecs.push_back({line ? line : "", show});
    return winExecResult;
}

LONG WINAPI RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR value, LONG* size) {
    HOST_CALL("RegQueryValueA");
    host::detail::enterCall(hostCall_);
    constexpr LONG fileNotFound = 2, moreData = 234, invalidParameter = 87;
    if (key != HKEY_CLASSES_ROOT) return fileNotFound;
    auto it = registry.find(subKey ? subKey : "");
    if (it == registry.end()) return fileNotFound;
    const LONG needed = LONG(it->second.size() + 1);
    if (!size) return value ? invalidParameter : ERROR_SUCCESS;
    if (value && *size < needed) {
        *size = needed;
        return moreData;
    }
    if (value) std::memcpy(value, it->second.c_str(), size_t(needed));
    *size = needed;
    return ERROR_SUCCESS;
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    HOST_CALL("GetWindowsDirectoryA");
    if (host::detail::failsNow(hostCall_)) return 0;
    return copyOut(windowsDirectory, buffer, size);
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
    HOST_CALL("GetSystemDirectoryA");
    if (host::detail::failsNow(hostCall_)) return 0;
    return copyOut(systemDirectory, buffer, size);
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    HOST_CALL("GetEnvironmentVariableA");
    host::detail::enterCall(hostCall_);
    auto it = name ? environment.find(name) : environment.end();
    if (it == environment.end()) return 0;
    return copyOut(it->second, buffer, size);
}
