// The archive walk: the ZIP records strictly from front to back, each
// introduced by a 4-byte signature. Every local file header goes to the entry
// pipeline; a single-file archive ends at its end record, a multi-disk set at
// its first central directory header. Nothing is taken from the central
// directory.
#include "extract.h"

#include "../base/bytes.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"
#include "../base/sfx_state.h"

void skipForward(uint32_t distance) {
    // _llseek takes a signed distance: a skip of 2 GiB or more goes in pieces,
    // so a damaged length can never move the walk backwards.
    const uint32_t step = 0x7FFFFFFF;
    while (distance > step) {
        _llseek(sfx.archiveFile, static_cast<LONG>(step), FILE_CURRENT);
        distance -= step;
    }
    if (distance) _llseek(sfx.archiveFile, static_cast<LONG>(distance), FILE_CURRENT);
}

// Reads a fixed part of `size` bytes. A multi-disk set moves on to the next
// part once when the current one ends short; then `nextDiskCode` is the error.
// Bytes that came from the end of the old part belong to the record: only the
// rest is read from the new part, so a record cut by a part end is joined
// rather than read out of step (which would pass over a whole entry).
static void readFixed(void* buffer, UINT size, int singleCode, int nextDiskCode) {
    UINT got = _lread(sfx.archiveFile, buffer, size);
    if (got == size) return;
    if (!sfx.multiDisk) readError(singleCode);
    if (got == static_cast<UINT>(HFILE_ERROR)) got = 0;
    requestDisk(static_cast<uint16_t>(sfx.currentDisk + 1), sfx.partsNamedExe);
    UINT rest = size - got;
    if (_lread(sfx.archiveFile, static_cast<char*>(buffer) + got, rest) != rest)
        readError(nextDiskCode);
}

void readEntryName(uint32_t length, char* buffer) {
    if (_lread(sfx.archiveFile, buffer, length) != length) readError(readErrorName);
    buffer[length] = 0;
}

void skipCentralRecord() {
    CentralHeaderFixed fixed;
    if (_lread(sfx.archiveFile, &fixed, centralHeaderFixedSize) != centralHeaderFixedSize)
        readError(readErrorCentralHeader);
    if (fixed.nameLength > maxEntryNameLength) fatalMessage(msgNameTooLong);
    readEntryName(fixed.nameLength, sfx.entryName);
    skipForward(fixed.extraLength);
    skipForward(fixed.commentLength);
}

void readEndRecord() {
    EndRecordFixed fixed;
    if (_lread(sfx.archiveFile, &fixed, endRecordFixedSize) != endRecordFixedSize)
        readError(readErrorEndRecord);
    skipForward(fixed.commentLength);
}

static void readLocalEntry() {
    readFixed(&sfx.entryHeader, localHeaderFixedSize, readErrorLocalHeader,
              readErrorLocalHeaderNextDisk);
    sfx.entryEncrypted = (sfx.entryHeader.bitFlags & entryFlagEncrypted) ? 1 : 0;
    sfx.entryHasDescriptor = (sfx.entryHeader.bitFlags & entryFlagDescriptor) ? 1 : 0;
    if (sfx.entryHeader.nameLength > maxEntryNameLength) fatalMessage(msgNameTooLong);
    // An entry without a name would name the target folder itself: a damaged archive.
    if (sfx.entryHeader.nameLength == 0) fatalMessage(msgInvalidHeader);
    readEntryName(sfx.entryHeader.nameLength, sfx.entryName);
    skipForward(sfx.entryHeader.extraLength);
    extractEntry();
    if (sfx.entryHasDescriptor) skipForward(dataDescriptorSize);
}

void walkArchive() {
    char signature[4];
    for (;;) {
        readFixed(signature, 4, readErrorSignature, readErrorSignatureNextDisk);
        if (!bytesDiffer(signature, sfx.localHeaderSig, 4)) {
            readLocalEntry();
        } else if (!bytesDiffer(signature, sfx.descriptorSig, 4)) {
            if (!sfx.multiDisk) fatalMessage(msgInvalidHeader);
        } else if (!bytesDiffer(signature, sfx.centralHeaderSig, 4)) {
            if (sfx.multiDisk) return;
            skipCentralRecord();
        } else if (!bytesDiffer(signature, sfx.endOfCentralSig, 4)) {
            readEndRecord();
            return;
        } else if (!bytesDiffer(signature, sfx.spanMarkerSig, 4)) {
            // The temporary spanning marker: passed over in both kinds of archive.
        } else if (!sfx.multiDisk) {
            fatalMessage(msgInvalidHeader);
        }
    }
}
