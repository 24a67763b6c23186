// The entry pipeline: one local entry of the archive becomes a folder or a
// file on disk. For a file: target path, folders, the overwrite question, the
// password check, the output file, the data through the entry streams, the
// time stamp and the CRC-32 check.
#include "pipeline.h"

#include "../codec/crc32.h"
#include "../codec/decrypt.h"
#include "../codec/inflate.h"
#include "../base/bytes.h"
#include "../base/utf8.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"
#include "../base/sizes.h"
#include "../platform/win32.h"

// The overwrite question, when the target exists and overwriteAll is not
// set: 1 to write the entry, 0 to skip it; Cancel ends the run. Inlined: its
// one caller takes its message buffer into its own frame.
[[gnu::always_inline]] static inline int confirmOverwrite(ExtractRun* run) {
    if (run->overwriteAll) return 1;
    if (!pathExists(run->entryName, nullptr, entryCalls(run))) return 1;
    const ExtractProgress* progress = run->progress;
    progress->beforeQuestion(run->progressContext, run);
    copyText(run->entryDisplayName, run->entryName);
    char text[messageBufferSize];
    wsprintfA(text, catalogueText(msgOverwrite), run->entryDisplayName);
    int answer = messageBoxIn(text, MB_YESNOCANCEL, run->entryUtf8);
    if (answer == IDCANCEL) cancelRun();
    return answer == IDYES ? 1 : 0;
}

// The name of the stream that carries the mark of the web, after a file's name.
static const char zoneStream[] = ":Zone.Identifier";
constexpr uint32_t markedPathSize = entryNameBufferSize + sizeof zoneStream;

// Creates (or truncates) the file at path, in the current entry's encoding.
static HFILE createNamed(ExtractRun* run, const char* path) {
    if (const WideCalls* wide = entryCalls(run)) {
        uint16_t name[markedPathSize];
        // As _lcreat does it: read and write, shared, created or truncated.
        HANDLE created =
            wide->createFile(widePath(path, name, markedPathSize), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        return static_cast<HFILE>(reinterpret_cast<intptr_t>(created));
    }
    return _lcreat(path, 0);
}

static void createOutputFile(ExtractRun* run) {
    copyText(run->entryDisplayName, run->entryName);
    HFILE file = createNamed(run, run->entryName);
    if (file == HFILE_ERROR) entryError(run, msgCantCreate, run->entryDisplayName);
    run->outputFile = file;
}

// path followed by the stream's name, in buffer (markedPathSize bytes).
static void streamPathOf(const char* path, char* buffer) {
    uint32_t n = textLength(path);
    copyBytes(buffer, path, n);
    copyBytes(buffer + n, zoneStream, sizeof zoneStream);
}

void readZoneMark(ExtractRun* run) {
    run->zoneMarkSize = 0;
    // Windows 9x has no streams (and no wide calls).
    if (!run->wide.createFile) return;
    char path[markedPathSize];
    streamPathOf(run->exePath, path);
    HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_NONE);
    if (file == HFILE_ERROR) return;
    UINT n = _lread(file, run->zoneMark, zoneMarkCapacity);
    _lclose(file);
    if (n <= zoneMarkCapacity) run->zoneMarkSize = n;
}

void markFile(ExtractRun* run) {
    if (!run->zoneMarkSize) return;
    char path[markedPathSize];
    streamPathOf(run->entryName, path);
    HFILE file = createNamed(run, path);
    // A file system without streams (FAT) keeps no mark, and that is all.
    if (file == HFILE_ERROR) return;
    _lwrite(file, run->zoneMark, run->zoneMarkSize);
    _lclose(file);
}

static void stampFileTime(ExtractRun* run) {
    uint16_t time = run->entryHeader.modTime;
    uint16_t date = run->entryHeader.modDate;
    uint16_t halfSeconds = time & 0x1F, minutes = (time >> 5) & 0x3F, hours = time >> 11;
    if (halfSeconds > 29) halfSeconds = 29;
    if (minutes > 59) minutes = 59;
    if (hours > 23) hours = 23;
    uint16_t day = date & 0x1F, month = (date >> 5) & 0x0F, years = date >> 9;
    if (day == 0) day = 1;
    if (month == 0) month = 1;
    if (month > 12) month = 12;
    time = static_cast<uint16_t>(hours << 11 | minutes << 5 | halfSeconds);
    date = static_cast<uint16_t>(years << 9 | month << 5 | day);
    FILETIME local, universal;
    DosDateTimeToFileTime(date, time, &local);
    LocalFileTimeToFileTime(&local, &universal);
    HANDLE file = reinterpret_cast<HANDLE>(static_cast<intptr_t>(run->outputFile));
    SetFileTime(file, &universal, &universal, &universal);
}

// Checks the current entry's 12-byte encryption header, as read from the
// archive, against the stored password; true on pass (false without one).
static bool checkPassword(ExtractRun* run, const uint8_t* header) {
    if (!run->password) return false;
    initKeys(&run->cipherKeys, run->password);
    uint8_t last = 0;
    for (uint32_t i = 0; i < encryptionHeaderSize; i++)
        last = decryptNext(&run->cipherKeys, header[i]);
    // The check byte: the CRC's high byte, or the time's when a data
    // descriptor follows (the CRC was not known when the header was written).
    uint8_t check = run->entryHasDescriptor ? static_cast<uint8_t>(run->entryHeader.modTime >> 8)
                                            : static_cast<uint8_t>(run->entryHeader.crc32 >> 24);
    return last == check;
}

static void extractEntryData(ExtractRun* run) {
    int decoded = inflateDone;
    run->crcValue = 0xFFFFFFFF;
    run->inflate.inputAvail = 0;
    run->outputCount = 0;
    run->outputNext = run->outputBuffer;
    run->entryBytesWritten = 0;
    createOutputFile(run);
    if (run->entryHeader.compressedSize > 0) {
        uint16_t method = run->entryHeader.method;
        if (method != methodStored && method != methodDeflated) fatalMessage(msgUnsupportedMethod);
        const ExtractProgress* progress = run->progress;
        progress->entryStarted(run->progressContext, run);
        if (method == methodStored) {
            copyStored(run);
        } else {
            // A damaged stream ends with the CRC message below, even when what
            // it wrote before the damage happens to match the CRC.
            run->inflate.window = run->inflateWindow;
            run->inflate.streams = &entryStreams;
            decoded = decodeDeflate(&run->inflate);
            if (decoded == inflateOutOfMemory) fatalError(notEnoughMemoryText);
        }
    }
    run->filesDone++;
    if (run->outputCount > 0)
        writeOutput(run, run->outputBuffer); // the last part: not counted as progress
    // The mark goes on after the data, on a file whose CRC is wrong too, and
    // before the time stamp: writing a stream of a file moves the file's time.
    markFile(run);
    stampFileTime(run);
    _lclose(run->outputFile);
    run->outputFile = 0;
    run->crcValue = ~run->crcValue;
    if (decoded != inflateDone || run->crcValue != run->entryHeader.crc32) reportBadCrc(run);
}

// For an entry flagged UTF-8 or with a Unicode Path field: checks the
// Unicode name and makes it the entry's name, as UTF-8 on Windows NT
// (entryUtf8) or in the ANSI code page on 9x; refuses it when it is not
// well-formed, unsafe, or has no exact ANSI form there.
static void takeUnicodeName(ExtractRun* run) {
    const char* name = run->unicodePathFound ? run->unicodePath : run->entryName;
    uint16_t wide[entryNameBufferSize];
    int n = utf8ToWide(name, wide, entryNameBufferSize);
    // The rules hold for the name the system is given, here in UTF-16.
    if (n < 0) refuseEntryName(run->entryName);
    bool unsafe = isUnsafeWideName(wide, static_cast<uint32_t>(n));
    // On Windows NT the name stays UTF-8, and the target folder, typed in the
    // ANSI code page, joins it as UTF-8. Where that cannot be had (Windows NT
    // 3.51 has no UTF-8 conversion; a folder that is too long in UTF-8 leaves
    // no room for a name) the name takes the way of Windows 9x.
    uint16_t folder[pathBufferSize];
    if (run->wide.createFile &&
        MultiByteToWideChar(CP_ACP, 0, run->targetFolder, -1, reinterpret_cast<LPWSTR>(folder),
                            pathBufferSize) &&
        WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWSTR>(folder), -1,
                            run->targetFolderUtf8, sizeof run->targetFolderUtf8, nullptr,
                            nullptr)) {
        run->entryUtf8 = 1;
        if (unsafe) entryError(run, msgUnsafeName, name);
        copyText(run->entryName, name);
        return;
    }
    if (unsafe) refuseEntryName(run->entryName);
    // Windows 9x: the ANSI form, exact or not at all. Without best fit: a
    // character the code page lacks refuses the entry, never becomes a
    // look-alike (such as U+2215 a '/').
    char ansi[entryNameBufferSize];
    BOOL usedDefault = FALSE;
    int m = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<LPCWSTR>(wide), n,
                                ansi, maxEntryNameLength, nullptr, &usedDefault);
    if (m <= 0) refuseEntryName(run->entryName);
    ansi[m] = 0; // shown as it came out: a '?' for each lacking character
    if (usedDefault) refuseEntryName(ansi);
    // And the rules again on the bytes the system is given, double-byte
    // characters with a separator byte included.
    if (isUnsafeEntryName(ansi, static_cast<uint32_t>(m)) || hasUnsupportedChars(ansi))
        refuseEntryName(ansi);
    copyText(run->entryName, ansi);
}

void extractEntry(ExtractRun* run) {
    // Refused before anything of the entry is created.
    if (isUnsafeEntryName(run->entryName, run->entryHeader.nameLength))
        refuseEntryName(run->entryName);
    run->entryUtf8 = 0;
    if ((run->entryHeader.bitFlags & entryFlagUtf8) || run->unicodePathFound) takeUnicodeName(run);
    // Folders made sure of under names of the other kind are checked again.
    if (run->knownFoldersUtf8 != run->entryUtf8) run->knownFolders[0] = 0;
    run->knownFoldersUtf8 = run->entryUtf8;
    uint32_t length = textLength(run->entryName);
    // Only the traditional encryption can be decrypted: strong encryption and
    // AES (method 99) would give garbage, so the run stops before the entry.
    if (run->entryEncrypted && ((run->entryHeader.bitFlags & entryFlagStrongEncryption) ||
                                run->entryHeader.method == methodAesEncrypted))
        entryError(run, msgUnsupportedEncryption, run->entryName);
    char last = length ? run->entryName[length - 1] : 0;
    copyText(run->entryDisplayName, run->entryName);
    if (last == '/' || last == '\\') {
        createFolderChain(run);
        if (run->entryHeader.uncompressedSize == 0 && run->entryHeader.compressedSize > 0)
            skipForward(run, run->entryHeader.compressedSize);
        return;
    }
    buildTargetPath(run);
    createFolderChain(run);
    if (!confirmOverwrite(run)) {
        skipForward(run, run->entryHeader.compressedSize);
        return;
    }
    if (run->entryEncrypted) {
        // The 12-byte encryption header is part of the entry's data.
        if (run->entryHeader.compressedSize < encryptionHeaderSize) fatalMessage(msgInvalidHeader);
        if (!run->password) fatalMessage(msgNoPassword);
        // The header is read like a name: a part end inside it goes on in the next part.
        uint8_t header[encryptionHeaderSize];
        readArchive(run, header, encryptionHeaderSize, readErrorEncryptionHeader,
                    readErrorEncryptionHeader);
        run->entryHeader.compressedSize -= encryptionHeaderSize;
        if (!checkPassword(run, header)) fatalMessage(msgWrongPassword);
    }
    extractEntryData(run);
}
