// Browse: the shell's folder browser picks the target folder. The program does
// not link to the shell; its three entry points were looked up by name at
// start-up, and the records they take are declared here as the shell lays
// them out.
#include "ui.h"

#include "../base/bytes.h"
#include "../catalogue/catalogue.h"
#include "../base/sizes.h"

// The shell's memory allocator, a COM interface: a pointer to a table of
// operations in IMalloc's order (QueryInterface, AddRef, Release, Alloc,
// Realloc, Free, ...), each taking the interface first.
struct ShellAllocator {
    void* const* operations;
};
constexpr int allocatorRelease = 2;
constexpr int allocatorFree = 5;
typedef ULONG(WINAPI* AllocatorRelease)(ShellAllocator* self);
typedef void(WINAPI* AllocatorFree)(ShellAllocator* self, void* block);

// BROWSEINFOA, field by field.
struct ShellBrowseInfo {
    HWND hwndOwner;
    const void* pidlRoot; // none: the browser starts at the desktop
    char* pszDisplayName; // at least MAX_PATH characters; not used afterwards
    const char* lpszTitle;
    UINT ulFlags;
    void* lpfn; // no callback
    LPARAM lParam;
    int iImage;
};
constexpr UINT BIF_RETURNONLYFSDIRS = 0x1;
constexpr UINT BIF_RETURNFSANCESTORS = 0x8;

typedef HRESULT(WINAPI* GetMallocEntry)(ShellAllocator** allocator);
typedef void*(WINAPI* BrowseEntry)(ShellBrowseInfo* info);
typedef BOOL(WINAPI* PathFromListEntry)(const void* list, char* path);

// An entry point found by name, as the function it is.
template <typename Function> static Function entry(FARPROC found) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

void browseForFolder(const MainDialog* dialog) {
    const DialogSetup* setup = &dialog->setup;
    ShellAllocator* allocator = nullptr;
    if (entry<GetMallocEntry>(setup->SHGetMalloc)(&allocator) != 0) return;

    char displayName[pathBufferSize];
    ShellBrowseInfo info;
    fillBytes(&info, 0, sizeof info);
    info.hwndOwner = dialog->window;
    info.pszDisplayName = displayName;
    info.lpszTitle = catalogueText(msgBrowseTitle);
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    void* list = entry<BrowseEntry>(setup->SHBrowseForFolder)(&info);
    if (list) {
        // The edit stays the authority: Unzip reads the folder back from it.
        char folder[pathBufferSize];
        if (entry<PathFromListEntry>(setup->SHGetPathFromIDList)(list, folder))
            SetDlgItemTextA(dialog->window, idFolderEdit, folder);
        reinterpret_cast<AllocatorFree>(allocator->operations[allocatorFree])(allocator, list);
    }
    reinterpret_cast<AllocatorRelease>(allocator->operations[allocatorRelease])(allocator);
}
