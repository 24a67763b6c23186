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
    // In a multi-disk set a skip that runs past the end of the part goes on
    // in the next one, so the walk stays in step with the records.
    if (!distance) return;
    while (sfx.multiDisk) {
        LONG at = _llseek(sfx.archiveFile, 0, FILE_CURRENT);
        LONG end = _llseek(sfx.archiveFile, 0, FILE_END);
        if (at < 0 || end < at) fatalMessage(msgIoError);
        uint32_t left = static_cast<uint32_t>(end - at);
        if (distance <= left) {
            _llseek(sfx.archiveFile, at + static_cast<LONG>(distance), FILE_BEGIN);
            return;
        }
        distance -= left;
        requestNextDisk();
    }
    // _llseek takes a signed distance: a skip of 2 GiB or more goes in pieces,
    // so a damaged length can never move the walk backwards.
    const uint32_t step = 0x7FFFFFFF;
    while (distance > step) {
        _llseek(sfx.archiveFile, static_cast<LONG>(step), FILE_CURRENT);
        distance -= step;
    }
    if (distance) _llseek(sfx.archiveFile, static_cast<LONG>(distance), FILE_CURRENT);
}

// Reads `size` bytes of the archive. In a multi-disk set a part that ends
// inside them is followed by the next part: the bytes from the end of the old
// part stay and only the rest is read from the start of the new one, so a
// record, name or encryption header cut by a part end is joined rather than
// read out of step. `singleCode` is the error of a short read in a single
// archive, `nextDiskCode` that of a next part that brings nothing.
void readArchive(void* buffer, uint32_t size, int singleCode, int nextDiskCode) {
    UINT got = _lread(sfx.archiveFile, buffer, size);
    if (got == size) return;
    if (!sfx.multiDisk) readError(singleCode);
    if (got == static_cast<UINT>(HFILE_ERROR)) got = 0;
    for (;;) {
        requestNextDisk();
        UINT more = _lread(sfx.archiveFile, static_cast<char*>(buffer) + got, size - got);
        if (more == 0 || more == static_cast<UINT>(HFILE_ERROR)) readError(nextDiskCode);
        got += more;
        if (got == size) return;
    }
}

void readEntryName(uint32_t length, char* buffer) {
    readArchive(buffer, length, readErrorName, readErrorName);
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
    readArchive(&sfx.entryHeader, localHeaderFixedSize, readErrorLocalHeader,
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
        readArchive(signature, 4, readErrorSignature, readErrorSignatureNextDisk);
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
        } else {
            // Nothing else belongs between the records: in a multi-disk set
            // too, unknown bytes there are damage, never something to pass over.
            fatalMessage(sfx.multiDisk ? msgDamaged : msgInvalidHeader);
        }
    }
}
