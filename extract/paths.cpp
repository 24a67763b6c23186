// Target paths and folders: entry names joined with the target folder, the
// folders along a path created, drives checked, the default target folder, and
// the refusal of entry names that would leave the target folder.
#include "pipeline.h"

#include "../base/bytes.h"
#include "../base/utf8.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"
#include "../base/sizes.h"
#include "../platform/win32.h"

// buildTargetPath and createFolderChain compose paths here.
constexpr unsigned pathWorkSize = 520;

static void appendText(char* path, const char* text) {
    uint32_t n = textLength(path);
    copyText(path + n, text);
}

[[noreturn]] void refuseEntryName(const char* name) {
    fatalErrorWith(msgUnsafeName, name);
}

[[noreturn]] void entryError(const ExtractRun* run, int message, const char* text) {
    fatalErrorWithName(message, text, run->entryUtf8);
}

const WideCalls* entryCalls(const ExtractRun* run) {
    return run->entryUtf8 ? &run->wide : nullptr;
}

// The folder the current entry's target path starts with, in the entry's encoding.
static const char* targetFolderOf(const ExtractRun* run) {
    return run->entryUtf8 ? run->targetFolderUtf8 : run->targetFolder;
}

// A target path longer than the name buffer is refused, never cut: the entry
// is named, and the message says that its path is too long.
[[noreturn]] static void refuseLongPath(const ExtractRun* run, const char* name) {
    entryError(run, msgPathTooLong, name);
}

static bool isValidDrive(const char* path) {
    char root[4] = {path[0], ':', '\\', 0};
    return GetDriveTypeA(root) > DRIVE_NO_ROOT_DIR;
}

// True when the folder was created, or when its creation failed and a
// folder of that name is there all the same (one pathExists did not find).
static bool makeFolder(const char* path, const WideCalls* wide) {
    DWORD attributes;
    if (wide) {
        uint16_t name[entryNameBufferSize];
        LPCWSTR widePathName = widePath(path, name);
        if (wide->createDirectory(widePathName, nullptr)) return true;
        attributes = wide->getFileAttributes(widePathName);
    } else {
        if (CreateDirectoryA(path, nullptr)) return true;
        attributes = GetFileAttributesA(path);
    }
    // A search finds nothing below a folder whose contents cannot be listed
    // (no right to list them on Windows; some of the host's folders under
    // Wine), yet what is there exists: a folder of that name counts as made,
    // anything else is the failure it was.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- target paths ----

void buildTargetPath(ExtractRun* run) {
    const char* folder = targetFolderOf(run);
    if (folder[0]) {
        char work[pathWorkSize];
        copyText(work, folder);
        appendSeparator(work);
        const char* name = run->entryName;
        if (isPathSeparator(*name)) name++;
        appendText(work, name);
        // A path that does not fit is refused, never cut.
        uint32_t n = textLength(work);
        if (n >= entryNameBufferSize) refuseLongPath(run, run->entryDisplayName);
        copyBytes(run->entryName, work, n + 1);
    }
    for (char* p = run->entryName; *p; p++)
        if (*p == '/') *p = '\\';
}

// How many leading bytes of path name folders made sure of earlier in this
// run: the longest prefix it shares with run->knownFolders, the last target
// path whose folders were all found or made, that ends at a separator of both.
// Extraction only ever adds to the disk, so a folder found or made stays; a
// name differing in case is simply checked again.
static uint32_t knownLength(ExtractRun* run, const char* path) {
    uint32_t level = 0;
    for (uint32_t i = 0; path[i]; i++) {
        // Either separator names the same folder.
        bool separators = isPathSeparator(path[i]) && isPathSeparator(run->knownFolders[i]);
        if (!separators && path[i] != run->knownFolders[i]) break;
        if (separators) level = i;
    }
    return level;
}

void createFolderChain(ExtractRun* run) {
    char work[pathWorkSize];
    uint32_t n = textLength(run->entryName);
    if (n && !isPathSeparator(run->entryName[n - 1])) {
        copyBytes(work, run->entryName, n + 1); // a file entry: the target path
    } else {
        // A folder entry: the target folder joined with the raw name.
        const char* folder = targetFolderOf(run);
        uint32_t t = textLength(folder);
        copyBytes(work, folder, t + 1);
        if (t && !isPathSeparator(work[t - 1])) appendText(work, "\\");
        appendText(work, run->entryName);
        if (textLength(work) >= entryNameBufferSize) refuseLongPath(run, run->entryName);
    }

    // A known level holds the drive letter too: that drive was found valid.
    uint32_t known = knownLength(run, work);
    if (work[0] && work[1] == ':' && !known && !isValidDrive(work)) {
        char letter[2] = {work[0], 0};
        fatalErrorWith(msgInvalidDrive, letter);
    }

    char* p = work;
    if (p[0] == '\\' && p[1] == '\\') {
        // UNC: the server and share names are never tested or created.
        p += 2;
        while (*p && !isPathSeparator(*p))
            p++;
        if (*p) {
            p++;
            while (*p && !isPathSeparator(*p))
                p++;
        }
    }
    if (isPathSeparator(*p)) p++;

    char* end = fileNamePart(work);
    for (; p < end; p++) {
        if (!isPathSeparator(*p)) continue;
        // An empty component (two separators in a row) names the folder
        // already handled before it.
        if (p > work && isPathSeparator(p[-1])) {
            *p = '\\';
            continue;
        }
        *p = 0;
        bool bareDrive = work[1] == ':' && textLength(work) == 2;
        const WideCalls* wide = entryCalls(run);
        if (p > work + known && !pathExists(work, nullptr, wide) && !bareDrive &&
            !makeFolder(work, wide))
            entryError(run, msgCouldNotCreate, work);
        *p = '\\';
    }
    // Every level before the file name part is there now.
    copyText(run->knownFolders, work);
}

LPCWSTR widePath(const char* path, uint16_t* wide, uint32_t size) {
    utf8ToWide(path, wide, size);
    return reinterpret_cast<LPCWSTR>(wide);
}

bool pathExists(const char* path, int* isFolder, const WideCalls* wide) {
    // Both forms begin with the attributes.
    union {
        WIN32_FIND_DATAA ansi;
        WIN32_FIND_DATAW wide;
    } found;
    HANDLE search;
    if (wide) {
        uint16_t name[entryNameBufferSize];
        search = wide->findFirstFile(widePath(path, name), &found.wide);
    } else {
        search = FindFirstFileA(path, &found.ansi);
    }
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    if (isFolder && (found.ansi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) *isFolder = 1;
    return true;
}

void appendSeparator(char* path) {
    uint32_t n = textLength(path);
    if (n && isPathSeparator(path[n - 1])) return;
    path[n] = '\\';
    path[n + 1] = 0;
}

void trimTrailingSeparator(char* path) {
    uint32_t n = textLength(path);
    if (n > 2 && path[n - 1] == '\\' && path[n - 2] != '\\' && path[n - 2] != ':') path[n - 1] = 0;
}

bool hasUnsupportedChars(const char* path) {
    if (!path) return false;
    for (const char* p = path; *p;) {
        const char* next = CharNextA(p);
        if (next - p > 1 && (isPathSeparator(p[0]) || isPathSeparator(p[1]))) return true;
        p = next;
    }
    return false;
}

// ---- the default target folder ----

static bool envTempFolder(const char* name, char* buffer) {
    DWORD n = GetEnvironmentVariableA(name, buffer, pathBufferSize);
    // A value too long for the buffer leaves it undefined: not usable.
    return n != 0 && n < pathBufferSize && buffer[0] && !hasUnsupportedChars(buffer);
}

static bool windowsTempFolder(char* buffer) {
    const UINT size = 250;
    UINT n = GetWindowsDirectoryA(buffer, size);
    if (n == 0 || n >= size) return false;
    appendSeparator(buffer);
    appendText(buffer, catalogueText(msgTempFolder));
    int isFolder = 0;
    if (pathExists(buffer, &isFolder, nullptr)) {
        if (!isFolder) return false;
    } else if (!makeFolder(buffer, nullptr)) {
        return false;
    }
    return !hasUnsupportedChars(buffer);
}

bool defaultTargetFolder(char* target) {
    char work[entryNameBufferSize];
    for (int candidate = 0; candidate < 3; candidate++) {
        fillBytes(work, 0, sizeof work);
        bool usable = candidate == 0   ? envTempFolder("TMP", work)
                      : candidate == 1 ? envTempFolder("TEMP", work)
                                       : windowsTempFolder(work);
        if (usable) {
            trimTrailingSeparator(work);
            copyText(target, work);
            return true;
        }
    }
    return false;
}

void resolveInitialFolder(char* folder) {
    if (!folder[0]) {
        defaultTargetFolder(folder);
    } else if (folder[0] == '.' && !folder[1]) {
        // A current folder too long for the buffer leaves "." in place.
        char current[pathBufferSize];
        DWORD n = GetCurrentDirectoryA(pathBufferSize, current);
        if (n && n < pathBufferSize) copyBytes(folder, current, n + 1);
    }
}
