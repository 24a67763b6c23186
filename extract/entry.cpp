// The entry pipeline: one local entry of the archive becomes a folder or a
// file on disk. For a file: target path, folders, the overwrite question, the
// password check, the output file, the data through the entry streams, the
// time stamp and the CRC-32 check.
#include "extract.h"

#include "../codec/crc32.h"
#include "../codec/decrypt.h"
#include "../codec/inflate.h"
#include "../base/bytes.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"
#include "../base/sfx_state.h"

static void copyName(char* destination, const char* source) {
    copyBytes(destination, source, textLength(source) + 1);
}

int confirmOverwrite() {
    if (sfx.overwriteAll) return 1;
    if (!pathExists(sfx.entryName, nullptr)) return 1;
    if (sfx.meterShown) sfx.progress->bytesDone();
    copyName(sfx.entryDisplayName, sfx.entryName);
    wsprintfA(sfx.messageBuffer, catalogueText(msgOverwrite), sfx.entryDisplayName);
    int answer = messageBox(sfx.messageBuffer, MB_YESNOCANCEL);
    if (answer == IDCANCEL) cancelRun();
    return answer == IDYES ? 1 : 0;
}

void createOutputFile() {
    copyName(sfx.entryDisplayName, sfx.entryName);
    HFILE file = _lcreat(sfx.entryName, 0);
    if (file == HFILE_ERROR) fatalErrorWith(msgCantCreate, sfx.entryDisplayName);
    sfx.outputFile = file;
}

void stampFileTime() {
    uint16_t time = sfx.entryHeader.modTime;
    uint16_t date = sfx.entryHeader.modDate;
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
    HANDLE file = reinterpret_cast<HANDLE>(static_cast<intptr_t>(sfx.outputFile));
    SetFileTime(file, &universal, &universal, &universal);
}

[[noreturn]] void reportBadCrc() {
    wsprintfA(sfx.messageBuffer, catalogueText(msgBadCrc), sfx.entryDisplayName, sfx.crcValue,
              sfx.entryHeader.crc32);
    fatalError(sfx.messageBuffer);
}

bool checkPassword(const uint8_t* header) {
    if (!sfx.password) return false;
    initKeys(sfx.password);
    uint8_t last = 0;
    for (uint32_t i = 0; i < encryptionHeaderSize; i++)
        last = decryptNext(header[i]);
    // The check byte: the CRC's high byte, or the time's when a data
    // descriptor follows (the CRC was not known when the header was written).
    uint8_t check = sfx.entryHasDescriptor ? static_cast<uint8_t>(sfx.entryHeader.modTime >> 8)
                                           : static_cast<uint8_t>(sfx.entryHeader.crc32 >> 24);
    return last == check;
}

void extractEntryData() {
    int decoded = inflateDone;
    sfx.crcValue = 0xFFFFFFFF;
    sfx.inputAvail = 0;
    sfx.outputCount = 0;
    sfx.outputNext = sfx.outputBuffer;
    sfx.entryBytesWritten = 0;
    createOutputFile();
    if (sfx.entryHeader.compressedSize > 0) {
        uint16_t method = sfx.entryHeader.method;
        if (method != methodStored && method != methodDeflated) fatalMessage(msgUnsupportedMethod);
        sfx.progress->entryStarted();
        if (method == methodStored) {
            uint16_t cell = 0;
            while (nextInputByte(&cell)) {
                *sfx.outputNext++ = static_cast<uint8_t>(cell);
                if (++sfx.outputCount == static_cast<int32_t>(streamBufferSize)) flushOutput();
            }
        } else {
            // A damaged stream ends with the CRC message below, even when what
            // it wrote before the damage happens to match the CRC.
            decoded = decodeDeflate(&entryStreams);
            if (decoded == inflateOutOfMemory) fatalError(notEnoughMemoryText);
        }
    }
    sfx.filesDone++;
    if (sfx.outputCount > 0) writeOutput(); // the last part: not counted as progress
    stampFileTime();
    _lclose(sfx.outputFile);
    sfx.outputFile = 0;
    sfx.crcValue = ~sfx.crcValue;
    if (decoded != inflateDone || sfx.crcValue != sfx.entryHeader.crc32) reportBadCrc();
}

void extractEntry() {
    uint32_t length = sfx.entryHeader.nameLength;
    // Refused before anything of the entry is created.
    if (isUnsafeEntryName(sfx.entryName, length)) refuseEntryName(sfx.entryName);
    // Only the traditional encryption can be decrypted: strong encryption and
    // AES (method 99) would give garbage, so the run stops before the entry.
    if (sfx.entryEncrypted && ((sfx.entryHeader.bitFlags & entryFlagStrongEncryption) ||
                               sfx.entryHeader.method == methodAesEncrypted))
        fatalErrorWith(msgUnsupportedEncryption, sfx.entryName);
    char last = length ? sfx.entryName[length - 1] : 0;
    copyName(sfx.entryDisplayName, sfx.entryName);
    if (last == '/' || last == '\\') {
        createFolderChain();
        if (sfx.entryHeader.uncompressedSize == 0 && sfx.entryHeader.compressedSize > 0)
            skipForward(sfx.entryHeader.compressedSize);
        return;
    }
    buildTargetPath();
    createFolderChain();
    if (!confirmOverwrite()) {
        skipForward(sfx.entryHeader.compressedSize);
        return;
    }
    if (sfx.entryEncrypted) {
        // The 12-byte encryption header is part of the entry's data.
        if (sfx.entryHeader.compressedSize < encryptionHeaderSize) fatalMessage(msgInvalidHeader);
        if (!sfx.password) fatalMessage(msgNoPassword);
        // The header is read like a name: a part end inside it goes on in the next part.
        uint8_t header[encryptionHeaderSize];
        readArchive(header, encryptionHeaderSize, readErrorEncryptionHeader,
                    readErrorEncryptionHeader);
        sfx.entryHeader.compressedSize -= encryptionHeaderSize;
        if (!checkPassword(header)) fatalMessage(msgWrongPassword);
    }
    extractEntryData();
}
