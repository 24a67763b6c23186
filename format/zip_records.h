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
