// Browse on the host doubles: the shell's three entry points replaced by
// scripted ones, with an allocator whose operation table counts what the
// browser's caller releases and frees, slot by slot.
#include "test_run.h"
#include "ui_fixture.h"

#include <cstring>

namespace {

// A stand-in for the shell: what the next calls answer, and what they saw.
struct Shell {
    // With 0, getMalloc hands out the allocator below; with another value it returns that value
    // and leaves the caller's pointer unwritten.
    HRESULT mallocResult;
    bool chooses;     // SHBrowseForFolder returns a list (else: cancelled)
    const char* path; // SHGetPathFromIDList's answer; none: it fails
    // Calls through index 2 of the operation table, through index 5, and through the remaining
    // six.
    int releases, frees, otherSlots;
    void* freed;
    // BROWSEINFOA as the browser received it.
    HWND owner;
    const void* root;
    bool displayBuffer;
    std::string title;
    UINT flags;
    void* callback;
    LPARAM parameter;
} shell;

char listItem; // the address stands for the identifier list

ULONG WINAPI allocatorRelease(void*) {
    return ULONG(++shell.releases);
}
void WINAPI allocatorFree(void*, void* block) {
    shell.frees++;
    shell.freed = block;
}
void WINAPI allocatorOther() {
    shell.otherSlots++;
}
// IMalloc's order: QueryInterface, AddRef, Release, Alloc, Realloc, Free, GetSize, ...
void* const allocatorOperations[] = {
    reinterpret_cast<void*>(allocatorOther),   reinterpret_cast<void*>(allocatorOther),
    reinterpret_cast<void*>(allocatorRelease), reinterpret_cast<void*>(allocatorOther),
    reinterpret_cast<void*>(allocatorOther),   reinterpret_cast<void*>(allocatorFree),
    reinterpret_cast<void*>(allocatorOther),   reinterpret_cast<void*>(allocatorOther),
};
// Laid out like a COM object: the first word points to the operation table, so a caller holding
// just this address reaches Release at index 2 and Free at index 5.
struct {
    void* const* operations;
} allocator = {allocatorOperations};

HRESULT WINAPI getMalloc(void** out) {
    if (shell.mallocResult == 0) *out = &allocator;
    return shell.mallocResult;
}
// Field order and types must match the caller's structure, because browse is installed through a
// cast and reads the caller's memory by this layout.
struct BrowseInfoSeen { // BROWSEINFOA
    HWND hwndOwner;
    const void* pidlRoot;
    char* pszDisplayName;
    const char* lpszTitle;
    UINT ulFlags;
    void* lpfn;
    LPARAM lParam;
    int iImage;
};
void* WINAPI browse(BrowseInfoSeen* info) {
    shell.owner = info->hwndOwner;
    shell.root = info->pidlRoot;
    shell.displayBuffer = info->pszDisplayName != nullptr;
    // The write covers MAX_PATH + 1 bytes, so the caller's buffer must be at least that long; it
    // leaves no terminator in them, so the buffer does not come back as a usable string.
    if (info->pszDisplayName) std::memset(info->pszDisplayName, 'd', MAX_PATH + 1);
    shell.title = info->lpszTitle ? info->lpszTitle : "";
    shell.flags = info->ulFlags;
    shell.callback = info->lpfn;
    shell.parameter = info->lParam;
    return shell.chooses ? &listItem : nullptr;
}
BOOL WINAPI pathFromList(const void* list, char* path) {
    EXPECT_EQ(list, &listItem);
    if (!shell.path) {
        // The failing answer writes a text as well. A caller that ignored FALSE would put "half"
        // into the folder edit, and folderEditWrites would count it.
        std::strcpy(path, "half");
        return FALSE;
    }
    std::strcpy(path, shell.path);
    return TRUE;
}

// The cast drops the signature, so the compiler cannot check a double against the type its caller
// uses; parameters and calling convention have to be kept equal by hand.
template <typename Function> FARPROC asEntry(Function f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

class Browse : public Ui {
  protected:
    // The entries are set once per test. The loop over browseCases repeats resetHost and clears
    // the Shell record, and relies on these three pointers staying in place.
    void SetUp() override {
        Ui::SetUp();
        shell = Shell{};
        dialogState.setup.SHGetMalloc = asEntry(getMalloc);
        dialogState.setup.SHBrowseForFolder = asEntry(browse);
        dialogState.setup.SHGetPathFromIDList = asEntry(pathFromList);
        std::strcpy(testRun.targetFolder, "C:\\typed");
    }
    static size_t folderEditWrites() {
        size_t n = 0;
        for (const host::Call& c : host::callsNamed("SetDlgItemTextA"))
            n += c.id == idFolderEdit;
        return n;
    }
};

struct BrowseCase {
    const char* what;
    HRESULT mallocResult;
    bool chooses;
    const char* path;
    bool editSet;
    int releases, frees;
};

// The rows that must stop early still carry a path, so going on after a cancel or without an
// allocator would show up as a write of "D:\never". Release is due once the allocator was
// obtained, Free only when a list came back as well.
const BrowseCase browseCases[] = {
    {"a folder chosen", 0, true, "D:\\Chosen\\Folder", true, 1, 1},
    {"cancelled", 0, false, "D:\\never", false, 1, 0},
    {"an item without a file-system path", 0, true, nullptr, false, 1, 1},
    {"no allocator", HRESULT(0x80004005), true, "D:\\never", false, 0, 0},
};

TEST_F(Browse, TheAllocatorIsReleasedAndTheListFreedOnEveryPath) {
    for (const BrowseCase& c : browseCases) {
        SCOPED_TRACE(c.what);
        resetHost();
        shell = Shell{};
        shell.mallocResult = c.mallocResult;
        shell.chooses = c.chooses;
        shell.path = c.path;
        // The high word of wParam is 0 here, which the dialog procedure requires of a command.
        mainDialogProc(dialog, WM_COMMAND, idBrowse, 0);
        EXPECT_EQ(folderEditWrites(), c.editSet ? 1u : 0u);
        if (c.editSet) {
            EXPECT_EQ(host::dlgItemText(idFolderEdit), c.path);
        }
        EXPECT_EQ(shell.releases, c.releases);
        EXPECT_EQ(shell.frees, c.frees);
        if (c.frees) {
            EXPECT_EQ(shell.freed, &listItem);
        }
        EXPECT_EQ(shell.otherSlots, 0);
        EXPECT_TRUE(host::boxes().empty()); // no path ends with a message
    }
}

TEST_F(Browse, TheBrowserStartsAtTheDesktopForFileSystemFoldersUnderItsTitle) {
    // Cancelling is enough for this test, since browse records the whole structure before it
    // answers.
    shell.chooses = false;
    browseForFolder(&dialogState);
    EXPECT_EQ(shell.owner, dialog);
    EXPECT_EQ(shell.root, nullptr);
    EXPECT_TRUE(shell.displayBuffer);
    EXPECT_EQ(shell.title, "Unzip to Folder:");
    EXPECT_EQ(shell.flags, 9u);
    EXPECT_EQ(shell.callback, nullptr);
    EXPECT_EQ(shell.parameter, 0);
}

} // namespace
