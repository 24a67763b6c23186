// The main routine: prepare the process-wide state, load and check the
// configuration inside the start-up frame, handle -info, the Windows version,
// the completion marker, the start-up question and the command-line switches,
// run the main dialog, and release what was acquired.
#include "startup.h"

#include "../base/bytes.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"
#include "../format/own_parameter_block.h"

namespace {

// Everything the start-up makes lives here until the process ends.
StartupState startupState;

// The shell library's file in the system folder.
const char shellLibraryFile[] = "\\SHELL32.DLL";
const char infoSwitch[] = "-info";
constexpr uint32_t infoSwitchLength = 5;
constexpr uint32_t dialogItemCountOffset = 8; // DLGTEMPLATE: style, exStyle, cdit
constexpr DWORD versionNotNt = 0x80000000u;

bool isCodePageWithFont(UINT codePage) {
    return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 ||
           codePage == 950;
}

HFONT createCodePageFont() {
    LOGFONTA font;
    fillBytes(&font, 0, sizeof font);
    // 14 pixels at 96 dots per inch, and as many more as the screen has: the
    // program is aware of the screen's resolution (its manifest), so the
    // dialog grows with it and nobody stretches this font for it.
    font.lfHeight = 14 * screenPixelsPerInch() / 96;
    font.lfCharSet = 128;        // SHIFTJIS_CHARSET, for all five code pages alike
    font.lfClipPrecision = 0x12; // stroke precision, left-handed angles
    font.lfQuality = 2;          // proof quality
    font.lfPitchAndFamily = 2;   // variable pitch, no family
    copyBytes(font.lfFaceName, "Helv", 5);
    return CreateFontIndirectA(&font);
}

// Makes the executable's folder the current one: the text up to its last
// backslash (for C:\x.exe that is the bare drive "C:").
void enterExecutableFolder(HINSTANCE instance) {
    char path[512];
    if (!GetModuleFileNameA(instance, path, sizeof path)) return;
    path[sizeof path - 1] = 0;
    char* lastBackslash = nullptr;
    for (char* p = path; *p; p++)
        if (*p == '\\') lastBackslash = p;
    if (!lastBackslash) return;
    *lastBackslash = 0;
    SetCurrentDirectoryA(path);
}

// Loads the shell library by its full path in the system folder: by bare name
// the loader would look in the executable's own folder first, and a DLL
// planted there would run. Without the system folder there is no shell.
void loadShellEntryPoints(StartupState* state) {
#ifdef TOLVEX_NO_DLL_RESTRICTION
    HMODULE shell = LoadLibraryA(shellLibraryFile + 1);
#else
    char path[pathBufferSize + sizeof shellLibraryFile];
    UINT length = GetSystemDirectoryA(path, pathBufferSize);
    if (!length || length >= pathBufferSize) return;
    copyBytes(path + length, shellLibraryFile, sizeof shellLibraryFile);
    HMODULE shell = LoadLibraryA(path);
#endif
    state->shellLibrary = shell;
    if (!shell) return;
    state->dialog.SHBrowseForFolder = GetProcAddress(shell, "SHBrowseForFolder");
    state->dialog.SHGetMalloc = GetProcAddress(shell, "SHGetMalloc");
    state->dialog.SHGetPathFromIDList = GetProcAddress(shell, "SHGetPathFromIDList");
}

// Copies at most limit characters of source into destination and terminates it.
void copyTextCut(char* destination, const char* source, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && source[n]) {
        destination[n] = source[n];
        n++;
    }
    destination[n] = 0;
}

// From the start-up checks to the end of the dialog; runs inside the start-up frame, so a RunAbort
// ends it at once.
void runInsideStartupFrame(StartupState* state, char* commandTail, DWORD version) {
    // The text blocks are needed by every report from here on; without them
    // the program cannot go on, so end it the orderly way.
    if (!state->customCaption || !state->infoText) headerCorrupt();

    loadConfiguration(state);

    if (!checkEntryPoint(state->exePath)) {
        messageBox(catalogueText(msgDamaged), MB_ICONERROR);
        setExitCode(exitFailed);
        return;
    }

    // The main dialog does not exist yet: these boxes have no owner.
    if (hasInfoSwitch(commandTail)) {
        messageBox(state->infoText, MB_OK);
        return;
    }

    DialogSetup* setup = &state->dialog;
    ExtractRun* run = &state->run;
    setup->newShell = 0;
    uint32_t major = version & 0xFF;
    if (version & versionNotNt) {
        if (major < 4) {
            messageBox(catalogueText(msgNeedsWin32), MB_OK);
            setExitCode(exitFailed);
            return;
        }
        setup->newShell = 1;
    } else if (major >= 4) {
        setup->newShell = 1;
    }

    if (parameterBlock.completeMarker == 0) {
        messageBox(catalogueText(msgIncomplete), MB_ICONERROR);
        setExitCode(exitFailed);
        return;
    }

    uint32_t flags = parameterBlock.flags;
    run->overwriteAll = (flags & flagOverwriteAll) ? 1 : 0;
    run->entryEncrypted = (flags & flagEncrypted) ? 1 : 0;
    setup->captionSetup = (flags & flagCaptionSetup) ? 1 : 0;
    setup->archiveSize = parameterBlock.endOfCentralOffset;
    setup->totalUncompressed = parameterBlock.totalUncompressed;

    registerMeterClass(state->dialog.instance);

    if (state->startupQuestion) {
        UINT buttons = MB_OK;
        if (flags & flagQuestionYesNo)
            buttons = (flags & flagQuestionOkCancel) ? MB_OKCANCEL : MB_YESNO;
        const char* caption = programTitle;
        if ((flags & flagCustomCaption) && state->customCaption[0]) caption = state->customCaption;
        int answer = MessageBoxA(nullptr, state->startupQuestion, caption, buttons | MB_TASKMODAL);
        if (answer == IDNO || answer == IDCANCEL) {
            setExitCode(exitStopped);
            return;
        }
        freeGlobalBlock(state->startupQuestion);
        state->startupQuestion = nullptr;
    }

    if (flags & flagUnattended) setup->unattended = 1;
    InstallerSetup* installer = &state->installer;
    bool dialogNeeded = true;
    char builtInFolder[pathBufferSize];
    if (flags & flagRunProgram) {
        // What the program's placeholder stands for, before the switches are
        // taken apart in place; the folder is the installer's, never a switch's.
        installer->active = 1;
        installer->keepFolder = (flags & flagKeepFolder) ? 1 : 0;
        installer->givenFolder = installer->keepFolder && run->targetFolder[0];
        installer->version = version;
        takeOwnArguments(installer, commandTail);
        copyBytes(builtInFolder, run->targetFolder, pathBufferSize);
        setup->installer = installer;
    }
    parseSwitches(state, commandTail);
    if (installer->active) {
        copyBytes(run->targetFolder, builtInFolder, pathBufferSize);
        // Unattended, an installer shows no window of its own: without a
        // password to ask for, it goes without the dialog.
        if (setup->unattended && !run->entryEncrypted) {
            if (installer->givenFolder) resolveInitialFolder(run->targetFolder);
            runInstaller(installer, run, &quietProgress, nullptr, nullptr);
            dialogNeeded = false;
        }
    }

    char* dialogBlock = dialogNeeded ? lockedGlobalBlock(mainTemplateCopySize) : nullptr;
    if (!dialogNeeded) {
        // The installer has run without the dialog.
    } else if (dialogBlock) {
        // The template lies inside the decoded catalogue, whose block holds
        // the bytes of the copy. Without that block (the plain message table)
        // the main dialog's template is empty and there is no dialog to show.
        if (catalogueBlock()) {
            copyBytes(dialogBlock, catalogueText(catalogueMainDialog), mainTemplateCopySize);
            const uint8_t* count =
                reinterpret_cast<const uint8_t*>(dialogBlock) + dialogItemCountOffset;
            if (count[0] | count[1]) {
                // While the dialog manager runs, a RunAbort outside a run must
                // not jump out through its frames: it ends the process instead.
                AbortFrame* startupFrame = setStartupFrame(nullptr);
                runMainDialog(&state->mainDialog, setup, run, dialogBlock);
                setStartupFrame(startupFrame);
            }
        }
        freeGlobalBlock(dialogBlock);
    } else {
        setExitCode(exitFailed); // out of memory: the dialog cannot be shown
    }

    releaseState(state);
    freeGlobalBlock(state->customCaption);
    freeGlobalBlock(state->infoText);
    state->customCaption = state->infoText = nullptr;
    freeGlobalBlock(catalogueBlock());
    installCatalogue(nullptr);
    if (state->shellLibrary) {
        FreeLibrary(state->shellLibrary);
        state->shellLibrary = nullptr;
    }
}

} // namespace

char* lockedGlobalBlock(uint32_t size) {
    HGLOBAL handle = GlobalAlloc(GHND, size);
    if (!handle) return nullptr;
    void* block = GlobalLock(handle);
    if (!block) GlobalFree(handle);
    return static_cast<char*>(block);
}

void freeGlobalBlock(void* block) {
    if (!block) return;
    HGLOBAL handle = GlobalHandle(block);
    GlobalUnlock(handle);
    GlobalFree(handle);
}

bool hasInfoSwitch(const char* commandTail) {
    // bytesDiffer stops at the first difference, so it never reads past the
    // tail's terminator.
    for (const char* p = commandTail; *p; p++)
        if (!bytesDiffer(p, infoSwitch, infoSwitchLength)) return true;
    return false;
}

void parseSwitches(StartupState* state, char* commandTail) {
    char* p = commandTail;
    while (*p && *p != '-' && *p != '/')
        p++;
    if (!*p) return;
    char* switchText = p + 1;

    // Shorter than the shorter keyword: nothing to examine.
    for (uint32_t n = 0; n < 4; n++)
        if (!switchText[n]) return;

    // Clear bit 0x20 of the first word: not locale-aware, so ':' becomes 0x1A.
    for (p = switchText; *p && *p != ' '; p++)
        *p = static_cast<char>(*p & ~0x20);

    if (!bytesDiffer(switchText, catalogueText(msgKeywordNoAuto), 6)) {
        state->dialog.unattended = 0;
        return;
    }
    if (bytesDiffer(switchText, catalogueText(msgKeywordAuto), 4)) return;

    state->dialog.unattended = 1;
    p = switchText + 4;
    while (*p == ' ')
        p++;
    if (!*p) return;
    bool quoted = *p == '"';
    if (quoted) p++;
    char* folder = state->run.targetFolder;
    copyTextCut(folder, p, pathBufferSize - 1);
    if (quoted)
        for (char* q = folder; *q; q++)
            if (*q == '"') {
                *q = 0;
                break;
            }
}

void canonicalizeExePath(char* path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    char* part = fileNamePart(path);
    found.cFileName[MAX_PATH - 1] = 0;
    copyTextCut(part, found.cFileName, pathBufferSize - 1 - static_cast<uint32_t>(part - path));
    FindClose(search);
}

void loadCursors(StartupState* state) {
    HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
    state->dialog.waitCursor = state->run.waitCursor = wait;
    state->run.arrowCursor = LoadCursorA(nullptr, IDC_ARROW);
}

void allocateTextBlocks(StartupState* state) {
    state->customCaption = lockedGlobalBlock(customCaptionSize);
    state->dialog.customCaption = state->customCaption;
    state->infoText = lockedGlobalBlock(infoTextSize);
}

void releaseState(StartupState* state) {
    ExtractRun* run = &state->run;
    if (run->inflateWindow) LocalFree(run->inflateWindow);
    if (run->inputBuffer) LocalFree(run->inputBuffer);
    if (run->outputBuffer) LocalFree(run->outputBuffer);
    run->inflateWindow = run->inputBuffer = run->outputBuffer = nullptr;
    if (run->archiveFile) {
        _lclose(run->archiveFile);
        run->archiveFile = 0;
    }
    if (run->outputFile) {
        _lclose(run->outputFile);
        run->outputFile = 0;
    }
}

void lookUpWideCalls(WideCalls* calls, DWORD version) {
    if (version & versionNotNt) return;
    static const char* const names[] = {"CreateFileW", "CreateDirectoryW", "FindFirstFileW",
                                        "GetFileAttributesW", "SetWindowTextW"};
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    HMODULE user = GetModuleHandleA("USER32.DLL");
    FARPROC found[5];
    static_assert(sizeof found == sizeof *calls, "one entry point for each call");
    // The kernel's calls first, the window library's last.
    for (int i = 0; i < 5; i++)
        if (!(found[i] = GetProcAddress(i < 4 ? kernel : user, names[i]))) return;
    copyBytes(calls, found, sizeof found);
}

StartupState* startupRecord() {
    return &startupState;
}

int runExtractor(HINSTANCE instance, char* commandTail) {
    StartupState& state = startupState;
    state.dialog.instance = instance;
    if (isCodePageWithFont(GetACP())) state.dialog.codePageFont = createCodePageFont();

    loadCursors(&state);

    enterExecutableFolder(instance);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    DWORD version = GetVersion();
    loadShellEntryPoints(&state);
    lookUpWideCalls(&state.run.wide, version);

    allocateTextBlocks(&state);

    char* exePath = state.exePath;
    if (!GetModuleFileNameA(instance, exePath, pathBufferSize)) exePath[0] = 0;
    exePath[pathBufferSize - 1] = 0;
    canonicalizeExePath(exePath);
    state.dialog.exePath = state.run.exePath = exePath;
    setReadErrorFile(exePath);

    AbortFrame frame;
    if (SET_STARTUP_FRAME(frame) == 0) runInsideStartupFrame(&state, commandTail, version);
    // Returned or unwound: either way the start-up frame is gone.
    setStartupFrame(nullptr);
    return exitCode();
}
