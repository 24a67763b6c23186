// The process entry routine: restrict where DLLs may come from, split the
// program name off the command line, run the main routine once, and end the
// process with its result.
#include "startup.h"

namespace {

const char kernelLibraryName[] = "KERNEL32.DLL";

typedef BOOL(WINAPI* SetDefaultDllDirectoriesCall)(DWORD directoryFlags);
typedef BOOL(WINAPI* SetDllDirectoryCall)(LPCSTR path);

// A kernel entry point by name, or none; void (*)() converts to any function
// type without a warning.
template <typename Call> Call kernelEntry(HMODULE kernel, const char* name) {
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, name)));
}

} // namespace

char* commandTailOf(char* line) {
    // The first character always belongs to the program name.
    char terminator = line[0] == '"' ? '"' : ' ';
    char* p = line + (line[0] ? 1 : 0);
    while (*p && *p != terminator)
        p++;
    if (*p) p++;
    return p;
}

// Restricts the DLL search of the whole process to the system folder and takes
// the current folder out of it, where the platform offers the calls for that
// (SetDefaultDllDirectories, SetDllDirectoryA); elsewhere it does nothing. A
// test-only build with TOLVEX_NO_DLL_RESTRICTION leaves it empty.
static void restrictDllSearch() {
#ifndef TOLVEX_NO_DLL_RESTRICTION
    // Both calls are looked up by name: imported, they would keep the stub
    // from loading on the Windows versions that lack them.
    HMODULE kernel = GetModuleHandleA(kernelLibraryName);
    if (!kernel) return;
    auto setDefaultDllDirectories =
        kernelEntry<SetDefaultDllDirectoriesCall>(kernel, "SetDefaultDllDirectories");
    if (setDefaultDllDirectories) setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    auto setDllDirectory = kernelEntry<SetDllDirectoryCall>(kernel, "SetDllDirectoryA");
    if (setDllDirectory) setDllDirectory("");
#endif
}

extern "C" [[noreturn]] void programEntry() {
    // First of all: a DLL planted beside the self-extractor (in a downloads
    // folder, say) must never be loaded, by us or by a system DLL for us.
    restrictDllSearch();
    char* tail = commandTailOf(GetCommandLineA());
    ExitProcess(static_cast<UINT>(runExtractor(GetModuleHandleA(nullptr), tail)));
}
