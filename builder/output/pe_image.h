// The stub's PE headers (PE32 for i386, or PE32+ for x86-64 for the 64-bit
// twin): validation and appending the payload section.
#pragma once

#include "builder/common/bytes.h"

#include <cstdint>
#include <vector>

// What the builder needs to know about the stub's image.
struct PeLayout {
    bool pe32Plus;           // the 64-bit twin (PE32+, x86-64), else PE32 for i386
    uint32_t peOffset;       // e_lfanew: the "PE\0\0" signature
    uint32_t optionalHeader; // file offset of the optional header
    uint32_t sectionTable;   // file offset of the first section header
    uint16_t numberOfSections;
    uint32_t entryPoint; // AddressOfEntryPoint
    uint32_t fileAlignment;
    uint32_t sectionAlignment;
    uint32_t sizeOfHeaders;
};

// Where the appended payload section lies.
struct PayloadPlacement {
    uint32_t fileOffset; // PointerToRawData: the payload starts here
    uint32_t virtualAddress;
    uint32_t rawSize; // SizeOfRawData: the payload padded to the file alignment
};

constexpr uint32_t sectionHeaderSize = 40;

// Offsets inside the file header (after the 4-byte PE signature) and the
// optional header; the fields up to CheckSum stand at the same offsets in
// both widths, the data directories 16 bytes further on in PE32+.
constexpr uint32_t fhMachine = 4;
constexpr uint32_t fhNumberOfSections = 6;
constexpr uint32_t fhPointerToSymbolTable = 8;
constexpr uint32_t fhSizeOfOptionalHeader = 20;
constexpr uint32_t fhCharacteristics = 22;
constexpr uint32_t ohMagic = 0;
constexpr uint32_t ohSizeOfInitializedData = 8;
constexpr uint32_t ohAddressOfEntryPoint = 16;
constexpr uint32_t ohSectionAlignment = 32;
constexpr uint32_t ohFileAlignment = 36;
constexpr uint32_t ohSizeOfImage = 56;
constexpr uint32_t ohSizeOfHeaders = 60;
constexpr uint32_t ohCheckSum = 64;
constexpr uint32_t ohNumberOfRvaAndSizes32 = 92;
constexpr uint32_t ohNumberOfRvaAndSizes64 = 108;
constexpr uint32_t certificateDirectory = 4; // index in the data directories
constexpr uint32_t resourceDirectory = 2;
constexpr uint32_t debugDirectory = 6;

// Offsets inside a section header.
constexpr uint32_t shVirtualSize = 8;
constexpr uint32_t shVirtualAddress = 12;
constexpr uint32_t shSizeOfRawData = 16;
constexpr uint32_t shPointerToRawData = 20;
constexpr uint32_t shCharacteristics = 36;

// Checks that image is a PE32 executable for i386 or a PE32+ executable for
// x86-64 with the standard optional header the stub's checks assume (the
// section table 248 or 264 bytes after e_lfanew), and returns its layout;
// throws otherwise.
PeLayout readPeLayout(ByteView image);

// One section header: where it stands in the file and the fields the
// builder reads.
struct SectionHeader {
    uint32_t at;
    uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
};

// The image's section headers, in their order (readPeLayout has checked that
// the table lies within the headers).
std::vector<SectionHeader> sectionHeaders(ByteView image, const PeLayout& pe);

// The lowest file offset of any section's data, or the headers' size when
// that is lower: the room the headers have.
uint64_t firstSectionData(ByteView image, const PeLayout& pe);

// Where the image ends in memory: past its headers and every section, each
// as long as its virtual size (its raw size when that is 0), aligned to the
// section alignment. A new section's address.
uint64_t endOfImage(ByteView image, const PeLayout& pe);

// Adds the "_tolvex_" section header for a payload of payloadSize bytes,
// updates the header fields that depend on it and pads image with zeros up
// to the payload's file offset. The caller appends the payload and pads it to
// rawSize. Refuses a stub that already has the section or has no spare room
// for one more section header.
PayloadPlacement addPayloadSection(Bytes& image, uint32_t payloadSize);

// The PE checksum of image (the CheckSum field counted as zero) and writing it.
uint32_t peChecksum(ByteView image);
void writePeChecksum(Bytes& image, uint32_t value);

// The PE checksum of a file that is written piece by piece with its CheckSum
// field 0: every piece is added in order, and the sum finished at the end.
struct PeChecksumSum {
    uint64_t sum = 0;
    uint64_t size = 0;
};
void addToPeChecksum(PeChecksumSum& checksum, ByteView piece);
uint32_t finishPeChecksum(const PeChecksumSum& checksum);

// Where the CheckSum field of the image's optional header lies.
uint32_t peChecksumOffset(ByteView image);

// The payload section of a built file, if it has one; fileOffset is 0 when not.
PayloadPlacement findPayloadSection(ByteView image);

// The file offset of data directory entry index (its RVA, then its size).
uint32_t dataDirectoryOffset(const PeLayout& pe, unsigned index);

// The PE checksum stored in the optional header.
uint32_t storedPeChecksum(ByteView image);

// The size of the certificate table (an Authenticode signature) that the
// data directory names; 0 when the file is not signed.
uint32_t certificateTableSize(ByteView image);
