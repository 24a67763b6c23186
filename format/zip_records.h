// ZIP records as the archive walk reads them. All fields little-endian; each
// layout starts right after its 4-byte signature and is read in one piece.
#pragma once

#include <cstdint>

// Fixed lengths of the parts that follow a signature.
constexpr unsigned localHeaderFixedSize = 26;   // LocalEntryHeader
constexpr unsigned centralHeaderFixedSize = 42; // central directory header
constexpr unsigned endRecordFixedSize = 18;     // end of central directory record
constexpr unsigned dataDescriptorSize = 16;     // signature, CRC-32, sizes
constexpr unsigned encryptionHeaderSize = 12;   // traditional encryption header
constexpr unsigned maxEntryNameLength = 200;    // longer names are refused

// The Info-ZIP Unicode Path extra field: its id and size (2 bytes each), then
// version 1, the CRC-32 of the header's name, and the name in UTF-8. It
// stands only while that CRC matches: a tool that renamed the entry without
// knowing the field left a stale one behind.
constexpr unsigned extraHeaderSize = 4;      // id, size
constexpr unsigned unicodePathFixedSize = 5; // version, CRC-32 of the header's name
constexpr uint8_t unicodePathVersion = 1;

// bitFlags bits the extractor reads.
constexpr uint16_t entryFlagEncrypted = 0x1;
constexpr uint16_t entryFlagDescriptor = 0x8;
constexpr uint16_t entryFlagStrongEncryption = 0x40;

// Compression methods.
constexpr uint16_t methodStored = 0;
constexpr uint16_t methodDeflated = 8;
constexpr uint16_t methodAesEncrypted = 99; // AES; the real method is in an extra field

#pragma pack(push, 1)
// The 26 bytes after a local file header signature.
struct LocalEntryHeader {
    uint16_t versionNeeded;    // read, not interpreted
    uint16_t bitFlags;         // bit 0 encrypted, bit 3 data descriptor follows
    uint16_t method;           // 0 stored, 8 deflated
    uint16_t modTime;          // DOS time
    uint16_t modDate;          // DOS date
    uint32_t crc32;            // CRC-32 of the uncompressed data
    uint32_t compressedSize;   // counts down as the entry's data is read
    uint32_t uncompressedSize; // decides whether a folder's data is skipped
    uint16_t nameLength;       // at most 200
    uint16_t extraLength;      // skipped unread
};

// The 42 bytes after a central directory header signature. The extractor
// reads the name and skips the rest; the builder reads every field.
struct CentralHeaderFixed {
    uint16_t versionMadeBy;      // the producer's system in the high byte
    uint16_t versionNeeded;      // as in the local header
    uint16_t bitFlags;           // as in the local header
    uint16_t method;             // as in the local header
    uint16_t modTime;            // DOS time
    uint16_t modDate;            // DOS date
    uint32_t crc32;              // CRC-32 of the uncompressed data
    uint32_t compressedSize;     // the entry's data as stored
    uint32_t uncompressedSize;   // the entry's data decoded
    uint16_t nameLength;         // at most 200; the name is read
    uint16_t extraLength;        // skipped
    uint16_t commentLength;      // skipped
    uint16_t diskStart;          // the disk of the local header, from 0
    uint16_t internalAttributes; // not interpreted
    uint32_t externalAttributes; // the producer's file attributes
    uint32_t localHeaderOffset;  // from the start of the local header's disk
};

// The 18 bytes after an end of central directory signature.
struct EndRecordFixed {
    uint16_t disk;          // this disk's number, from 0: the last disk of a set
    uint16_t centralDisk;   // the disk the central directory starts on
    uint16_t entriesHere;   // central directory headers on this disk
    uint16_t entries;       // central directory headers in all
    uint32_t centralSize;   // the central directory's bytes
    uint32_t centralOffset; // its start, from the start of its disk
    uint16_t commentLength; // skipped
};
#pragma pack(pop)

static_assert(sizeof(LocalEntryHeader) == localHeaderFixedSize);
static_assert(sizeof(CentralHeaderFixed) == centralHeaderFixedSize);
static_assert(sizeof(EndRecordFixed) == endRecordFixedSize);

// The records' signatures as little-endian words: 'P' 'K' and two bytes.
constexpr uint32_t sigLocalHeader = 0x04034B50;
constexpr uint32_t sigCentralHeader = 0x02014B50;
constexpr uint32_t sigEndRecord = 0x06054B50;
constexpr uint32_t sigDataDescriptor = 0x08074B50;
constexpr uint32_t sigSpanMarker = 0x30304B50;
constexpr uint32_t sigZip64EndLocator = 0x07064B50;

// Field offsets from a record's first byte (its signature), for code that
// reads or writes records inside a byte image. The whole-record sizes count
// the signature too.
constexpr unsigned localHeaderSize = 4 + localHeaderFixedSize; // 30
constexpr unsigned lhVersionNeeded = 4;
constexpr unsigned lhBitFlags = 6;
constexpr unsigned lhMethod = 8;
constexpr unsigned lhModTime = 10;
constexpr unsigned lhModDate = 12;
constexpr unsigned lhCrc32 = 14;
constexpr unsigned lhCompressedSize = 18;
constexpr unsigned lhUncompressedSize = 22;
constexpr unsigned lhNameLength = 26;
constexpr unsigned lhExtraLength = 28;

constexpr unsigned centralHeaderSize = 4 + centralHeaderFixedSize; // 46
constexpr unsigned chVersionMadeBy = 4;
constexpr unsigned chVersionNeeded = 6;
constexpr unsigned chBitFlags = 8;
constexpr unsigned chMethod = 10;
constexpr unsigned chModTime = 12;
constexpr unsigned chModDate = 14;
constexpr unsigned chCrc32 = 16;
constexpr unsigned chCompressedSize = 20;
constexpr unsigned chUncompressedSize = 24;
constexpr unsigned chNameLength = 28;
constexpr unsigned chExtraLength = 30;
constexpr unsigned chCommentLength = 32;
constexpr unsigned chDiskStart = 34;
constexpr unsigned chInternalAttributes = 36;
constexpr unsigned chExternalAttributes = 38;
constexpr unsigned chLocalHeaderOffset = 42;

constexpr unsigned endRecordSize = 4 + endRecordFixedSize; // 22
constexpr unsigned erDisk = 4;
constexpr unsigned erCentralDisk = 6;
constexpr unsigned erEntriesHere = 8;
constexpr unsigned erEntries = 10;
constexpr unsigned erCentralSize = 12;
constexpr unsigned erCentralOffset = 16;
constexpr unsigned erCommentLength = 20;

constexpr unsigned zip64EndLocatorSize = 20;

#define TOLVEX_FIELD_AT(offset, Record, field)                                                     \
    static_assert(offset == 4 + __builtin_offsetof(Record, field))
TOLVEX_FIELD_AT(lhVersionNeeded, LocalEntryHeader, versionNeeded);
TOLVEX_FIELD_AT(lhBitFlags, LocalEntryHeader, bitFlags);
TOLVEX_FIELD_AT(lhMethod, LocalEntryHeader, method);
TOLVEX_FIELD_AT(lhModTime, LocalEntryHeader, modTime);
TOLVEX_FIELD_AT(lhModDate, LocalEntryHeader, modDate);
TOLVEX_FIELD_AT(lhCrc32, LocalEntryHeader, crc32);
TOLVEX_FIELD_AT(lhCompressedSize, LocalEntryHeader, compressedSize);
TOLVEX_FIELD_AT(lhUncompressedSize, LocalEntryHeader, uncompressedSize);
TOLVEX_FIELD_AT(lhNameLength, LocalEntryHeader, nameLength);
TOLVEX_FIELD_AT(lhExtraLength, LocalEntryHeader, extraLength);
TOLVEX_FIELD_AT(chVersionMadeBy, CentralHeaderFixed, versionMadeBy);
TOLVEX_FIELD_AT(chVersionNeeded, CentralHeaderFixed, versionNeeded);
TOLVEX_FIELD_AT(chBitFlags, CentralHeaderFixed, bitFlags);
TOLVEX_FIELD_AT(chMethod, CentralHeaderFixed, method);
TOLVEX_FIELD_AT(chModTime, CentralHeaderFixed, modTime);
TOLVEX_FIELD_AT(chModDate, CentralHeaderFixed, modDate);
TOLVEX_FIELD_AT(chCrc32, CentralHeaderFixed, crc32);
TOLVEX_FIELD_AT(chCompressedSize, CentralHeaderFixed, compressedSize);
TOLVEX_FIELD_AT(chUncompressedSize, CentralHeaderFixed, uncompressedSize);
TOLVEX_FIELD_AT(chNameLength, CentralHeaderFixed, nameLength);
TOLVEX_FIELD_AT(chExtraLength, CentralHeaderFixed, extraLength);
TOLVEX_FIELD_AT(chCommentLength, CentralHeaderFixed, commentLength);
TOLVEX_FIELD_AT(chDiskStart, CentralHeaderFixed, diskStart);
TOLVEX_FIELD_AT(chInternalAttributes, CentralHeaderFixed, internalAttributes);
TOLVEX_FIELD_AT(chExternalAttributes, CentralHeaderFixed, externalAttributes);
TOLVEX_FIELD_AT(chLocalHeaderOffset, CentralHeaderFixed, localHeaderOffset);
TOLVEX_FIELD_AT(erDisk, EndRecordFixed, disk);
TOLVEX_FIELD_AT(erCentralDisk, EndRecordFixed, centralDisk);
TOLVEX_FIELD_AT(erEntriesHere, EndRecordFixed, entriesHere);
TOLVEX_FIELD_AT(erEntries, EndRecordFixed, entries);
TOLVEX_FIELD_AT(erCentralSize, EndRecordFixed, centralSize);
TOLVEX_FIELD_AT(erCentralOffset, EndRecordFixed, centralOffset);
TOLVEX_FIELD_AT(erCommentLength, EndRecordFixed, commentLength);
#undef TOLVEX_FIELD_AT

// The name (and comment) are UTF-8: read by both sides.
constexpr uint16_t entryFlagUtf8 = 0x800;
// bitFlags bits the builder looks at besides those the extractor reads.
constexpr uint16_t entryFlagCentralEncrypted = 0x2000;

// Extra field ids: ZIP64 sizes, Info-ZIP's UTF-8 path.
constexpr uint16_t extraZip64 = 0x0001;
constexpr uint16_t extraUnicodePath = 0x7075;
