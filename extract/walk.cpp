// The archive walk: the ZIP records strictly from front to back, each
// introduced by a 4-byte signature. Every local file header goes to the entry
// pipeline; a single-file archive ends at its end record, a multi-disk set at
// its first central directory header. Nothing is taken from the central
// directory.
#include "pipeline.h"

#include "../base/bytes.h"
#include "../codec/crc32.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"
#include "../base/sizes.h"
#include "../platform/win32.h"

static void readEntryName(ExtractRun* run, uint32_t length, char* buffer) {
    readArchive(run, buffer, length, readErrorName, readErrorName);
    buffer[length] = 0;
}

static void skipCentralRecord(ExtractRun* run) {
    CentralHeaderFixed fixed;
    readArchive(run, &fixed, centralHeaderFixedSize, readErrorCentralHeader,
                readErrorCentralHeader);
    if (fixed.nameLength > maxEntryNameLength) fatalMessage(msgNameTooLong);
    readEntryName(run, fixed.nameLength, run->entryName);
    skipForward(run, fixed.extraLength);
    skipForward(run, fixed.commentLength);
}

static void readEndRecord(ExtractRun* run) {
    EndRecordFixed fixed;
    readArchive(run, &fixed, endRecordFixedSize, readErrorEndRecord, readErrorEndRecord);
    skipForward(run, fixed.commentLength);
}

// Reads the local entry's extra field of length bytes, keeping a Unicode
// Path field that matches the name as read (unicodePathFound, unicodePath).
static void readEntryExtra(ExtractRun* run, uint32_t length) {
    run->unicodePathFound = 0;
    // The fields are read as a whole when they fit here, as they do in the
    // archives of every common tool; larger ones are passed over.
    uint8_t extra[512];
    if (length > sizeof extra) {
        skipForward(run, length);
        return;
    }
    readArchive(run, extra, length, readErrorName, readErrorName);
    for (uint32_t at = 0; at + extraHeaderSize <= length;) {
        const uint8_t* field = extra + at;
        uint32_t id = field[0] | field[1] << 8, size = field[2] | field[3] << 8;
        at += extraHeaderSize + size;
        if (at > length) break;
        // Version 1, the CRC-32 of the header's name, and a name of at most
        // the length a header's name may have.
        size -= unicodePathFixedSize;
        if (id != extraUnicodePath || size - 1 >= maxEntryNameLength) continue;
        uint32_t crc;
        __builtin_memcpy(&crc, field + 5, 4);
        // The name's CRC only for such a field: most entries have none.
        if (field[4] == unicodePathVersion &&
            crc == ~crcAccumulate(0xFFFFFFFF, reinterpret_cast<uint8_t*>(run->entryName),
                                  run->entryHeader.nameLength)) {
            copyBytes(run->unicodePath, field + extraHeaderSize + unicodePathFixedSize, size);
            run->unicodePath[size] = 0;
            // A NUL inside the field's name would cut it short, or leave no
            // name at all: refused, as inside a header's name.
            if (textLength(run->unicodePath) != size) refuseEntryName(run->entryName);
            run->unicodePathFound = 1;
        }
    }
}

static void readLocalEntry(ExtractRun* run) {
    readArchive(run, &run->entryHeader, localHeaderFixedSize, readErrorLocalHeader,
                readErrorLocalHeaderNextDisk);
    run->entryEncrypted = (run->entryHeader.bitFlags & entryFlagEncrypted) ? 1 : 0;
    run->entryHasDescriptor = (run->entryHeader.bitFlags & entryFlagDescriptor) ? 1 : 0;
    if (run->entryHeader.nameLength > maxEntryNameLength) fatalMessage(msgNameTooLong);
    // An entry without a name would name the target folder itself: a damaged archive.
    if (run->entryHeader.nameLength == 0) fatalMessage(msgInvalidHeader);
    readEntryName(run, run->entryHeader.nameLength, run->entryName);
    readEntryExtra(run, run->entryHeader.extraLength);
    extractEntry(run);
    if (run->entryHasDescriptor) skipForward(run, dataDescriptorSize);
}

// A record signature's four bytes as one word, in the order they are read:
// a signature read into a word compares with it in one instruction.
static uint32_t signatureWord(const char* signature) {
    uint32_t word;
    __builtin_memcpy(&word, signature, 4);
    return word;
}

void walkArchive(ExtractRun* run) {
    for (;;) {
        uint32_t signature;
        readArchive(run, &signature, 4, readErrorSignature, readErrorSignatureNextDisk);
        if (signature == signatureWord(run->localHeaderSig)) {
            readLocalEntry(run);
        } else if (signature == signatureWord(run->descriptorSig)) {
            if (!run->multiDisk) fatalMessage(msgInvalidHeader);
        } else if (signature == signatureWord(run->centralHeaderSig)) {
            if (run->multiDisk) return;
            skipCentralRecord(run);
        } else if (signature == signatureWord(run->endOfCentralSig)) {
            readEndRecord(run);
            return;
        } else if (signature == signatureWord(run->spanMarkerSig)) {
            // The temporary spanning marker: passed over in both kinds of archive.
        } else {
            // Nothing else belongs between the records: in a multi-disk set
            // too, unknown bytes there are damage, never something to pass over.
            fatalMessage(run->multiDisk ? msgDamaged : msgInvalidHeader);
        }
    }
}
