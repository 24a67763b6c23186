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

// The 42 bytes after a central directory header signature.
struct CentralHeaderFixed {
    uint8_t unused[24];     // versions, flags, method, time, date, CRC-32, sizes
    uint16_t nameLength;    // at most 200; the name is read
    uint16_t extraLength;   // skipped
    uint16_t commentLength; // skipped
    uint8_t unused2[12];    // disk, attributes, local header offset
};

// The 18 bytes after an end of central directory signature.
struct EndRecordFixed {
    uint8_t unused[16];     // disk numbers, counts, directory size and offset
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

static_assert(lhNameLength == 4 + __builtin_offsetof(LocalEntryHeader, nameLength));
static_assert(lhCrc32 == 4 + __builtin_offsetof(LocalEntryHeader, crc32));
static_assert(chNameLength == 4 + __builtin_offsetof(CentralHeaderFixed, nameLength));
static_assert(erCommentLength == 4 + __builtin_offsetof(EndRecordFixed, commentLength));

// bitFlags bits the builder looks at besides those the extractor reads.
constexpr uint16_t entryFlagUtf8 = 0x800;
constexpr uint16_t entryFlagCentralEncrypted = 0x2000;

// Extra field ids: ZIP64 sizes, Info-ZIP's UTF-8 path.
constexpr uint16_t extraZip64 = 0x0001;
constexpr uint16_t extraUnicodePath = 0x7075;
