#include "builder/output/pe_image.h"

#include "format/parameter_block.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr uint16_t machineI386 = 0x14C;
constexpr uint16_t machineAmd64 = 0x8664;
constexpr uint16_t optionalMagicPe32 = 0x10B;
constexpr uint16_t optionalMagicPe32Plus = 0x20B;
constexpr uint16_t fileExecutableImage = 0x2;
constexpr uint16_t fileDll = 0x2000;
constexpr uint16_t maxSections = 96;

bool isPowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

[[noreturn]] void notPe(const std::string& why) {
    throw BuildError("the stub is not a PE32 i386 or PE32+ x86-64 executable: " + why);
}

// The file offset of the data directories: right after NumberOfRvaAndSizes.
uint32_t dataDirectories(const PeLayout& pe) {
    return pe.optionalHeader + (pe.pe32Plus ? ohNumberOfRvaAndSizes64 : ohNumberOfRvaAndSizes32) +
           4;
}

} // namespace

PeLayout readPeLayout(ByteView image) {
    if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') notPe("no MZ header");
    PeLayout pe{};
    pe.peOffset = readU32(image, 60);
    if (uint64_t(pe.peOffset) + pe32HeadersSize > image.size())
        notPe("the PE headers lie outside the file");
    if (std::memcmp(&image[pe.peOffset], "PE\0\0", 4) != 0) notPe("no PE signature");
    uint16_t machine = readU16(image, pe.peOffset + fhMachine);
    if (machine != machineI386 && machine != machineAmd64)
        notPe("the machine type is neither i386 nor x86-64");
    pe.pe32Plus = machine == machineAmd64;
    uint16_t characteristics = readU16(image, pe.peOffset + fhCharacteristics);
    if (!(characteristics & fileExecutableImage) || (characteristics & fileDll))
        notPe("it is not an executable image");
    pe.optionalHeader = pe.peOffset + 24;
    if (readU16(image, pe.optionalHeader + ohMagic) !=
        (pe.pe32Plus ? optionalMagicPe32Plus : optionalMagicPe32))
        notPe(pe.pe32Plus ? "the optional header of an x86-64 image is not PE32+"
                          : "the optional header of an i386 image is not PE32");
    // The stub's checks take the section table to start right after the
    // standard optional header of its kind.
    uint32_t headersSize = pe.pe32Plus ? pe32PlusHeadersSize : pe32HeadersSize;
    if (uint64_t(pe.peOffset) + headersSize > image.size())
        notPe("the PE headers lie outside the file");
    if (readU16(image, pe.peOffset + fhSizeOfOptionalHeader) != headersSize - 24)
        notPe(pe.pe32Plus ? "the optional header is not the standard 240 bytes"
                          : "the optional header is not the standard 224 bytes");
    if (readU32(image, dataDirectories(pe) - 4) < 16)
        notPe("the optional header has fewer than 16 data directories");
    pe.sectionTable = pe.peOffset + headersSize;
    pe.numberOfSections = readU16(image, pe.peOffset + fhNumberOfSections);
    pe.entryPoint = readU32(image, pe.optionalHeader + ohAddressOfEntryPoint);
    pe.fileAlignment = readU32(image, pe.optionalHeader + ohFileAlignment);
    pe.sectionAlignment = readU32(image, pe.optionalHeader + ohSectionAlignment);
    pe.sizeOfHeaders = readU32(image, pe.optionalHeader + ohSizeOfHeaders);
    if (!isPowerOfTwo(pe.fileAlignment) || pe.fileAlignment < 512 || pe.fileAlignment > 65536 ||
        !isPowerOfTwo(pe.sectionAlignment) || pe.sectionAlignment < pe.fileAlignment)
        notPe("implausible file or section alignment");
    if (pe.numberOfSections == 0 ||
        uint64_t(pe.sectionTable) + uint64_t(pe.numberOfSections) * sectionHeaderSize >
            std::min<uint64_t>(image.size(), pe.sizeOfHeaders))
        notPe("the section table lies outside the headers");
    for (const SectionHeader& h : sectionHeaders(image, pe))
        if (h.rawSize != 0 && uint64_t(h.rawPointer) + h.rawSize > image.size())
            notPe("a section's data lies outside the file");
    return pe;
}

std::vector<SectionHeader> sectionHeaders(ByteView image, const PeLayout& pe) {
    std::vector<SectionHeader> headers;
    for (uint16_t i = 0; i < pe.numberOfSections; i++) {
        SectionHeader h{};
        h.at = pe.sectionTable + i * sectionHeaderSize;
        h.virtualSize = readU32(image, h.at + shVirtualSize);
        h.virtualAddress = readU32(image, h.at + shVirtualAddress);
        h.rawSize = readU32(image, h.at + shSizeOfRawData);
        h.rawPointer = readU32(image, h.at + shPointerToRawData);
        headers.push_back(h);
    }
    return headers;
}

uint64_t firstSectionData(ByteView image, const PeLayout& pe) {
    uint64_t first = pe.sizeOfHeaders;
    for (const SectionHeader& h : sectionHeaders(image, pe))
        if (h.rawSize != 0) first = std::min<uint64_t>(first, h.rawPointer);
    return first;
}

uint64_t endOfImage(ByteView image, const PeLayout& pe) {
    uint64_t end = alignUp(pe.sizeOfHeaders, pe.sectionAlignment);
    for (const SectionHeader& h : sectionHeaders(image, pe))
        end = std::max(end, alignUp(uint64_t(h.virtualAddress) +
                                        (h.virtualSize != 0 ? h.virtualSize : h.rawSize),
                                    pe.sectionAlignment));
    return end;
}

PayloadPlacement addPayloadSection(Bytes& image, uint32_t payloadSize) {
    PeLayout pe = readPeLayout(image);
    if (payloadSize == 0) throw BuildError("the payload is empty");
    if (pe.numberOfSections >= maxSections)
        throw BuildError("the stub already has the most sections an image may have");
    if (readU32(image, dataDirectoryOffset(pe, certificateDirectory) + 4) != 0)
        throw BuildError("the stub is signed; a signature would not cover the built file");

    for (const SectionHeader& h : sectionHeaders(image, pe))
        if (std::memcmp(&image[h.at], PAYLOAD_SECTION_NAME, 8) == 0)
            throw BuildError("the stub already carries a payload section (" PAYLOAD_SECTION_NAME
                             "); give the bare stub");
    uint64_t firstRaw = firstSectionData(image, pe);
    uint64_t imageEnd = endOfImage(image, pe);
    uint32_t newHeader = pe.sectionTable + pe.numberOfSections * sectionHeaderSize;
    bool room = newHeader + sectionHeaderSize <= firstRaw;
    for (uint32_t i = 0; room && i < sectionHeaderSize; i++)
        room = image[newHeader + i] == 0;
    if (!room) throw BuildError("the stub's headers have no room for one more section header");

    PayloadPlacement placement{};
    uint64_t fileOffset = alignUp(image.size(), pe.fileAlignment);
    uint64_t rawSize = alignUp(payloadSize, pe.fileAlignment);
    uint64_t sizeOfImage = alignUp(imageEnd + payloadSize, pe.sectionAlignment);
    if (fileOffset + rawSize > UINT32_MAX || sizeOfImage > UINT32_MAX)
        throw BuildError("the built file would exceed 4 GiB");
    placement.fileOffset = uint32_t(fileOffset);
    placement.virtualAddress = uint32_t(imageEnd);
    placement.rawSize = uint32_t(rawSize);

    std::memcpy(&image[newHeader], PAYLOAD_SECTION_NAME, 8);
    writeU32(image, newHeader + shVirtualSize, payloadSize);
    writeU32(image, newHeader + shVirtualAddress, placement.virtualAddress);
    writeU32(image, newHeader + shSizeOfRawData, placement.rawSize);
    writeU32(image, newHeader + shPointerToRawData, placement.fileOffset);
    writeU32(image, newHeader + shCharacteristics, payloadSectionCharacteristics);

    writeU16(image, pe.peOffset + fhNumberOfSections, uint16_t(pe.numberOfSections + 1));
    writeU32(image, pe.optionalHeader + ohSizeOfImage, uint32_t(sizeOfImage));
    uint64_t initialised =
        uint64_t(readU32(image, pe.optionalHeader + ohSizeOfInitializedData)) + rawSize;
    writeU32(image, pe.optionalHeader + ohSizeOfInitializedData,
             uint32_t(std::min<uint64_t>(initialised, UINT32_MAX)));
    // A checksum would have to cover the stubCrc that in turn covers it; the
    // loader ignores it for ordinary executables, so the built file carries none.
    writeU32(image, pe.optionalHeader + ohCheckSum, 0);

    image.resize(placement.fileOffset, 0);
    return placement;
}

uint32_t peChecksum(ByteView image) {
    PeLayout pe = readPeLayout(image);
    uint64_t checksumAt = pe.optionalHeader + ohCheckSum;
    uint64_t sum = 0;
    for (uint64_t i = 0; i < image.size(); i += 2) {
        if (i == checksumAt || i == checksumAt + 2) continue;
        uint32_t word = image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + image.size());
}

void addToPeChecksum(PeChecksumSum& checksum, ByteView piece) {
    for (uint8_t b : piece)
        checksum.sum += (checksum.size++ & 1) ? uint32_t(b) << 8 : b;
}

// Folding the carries at the end gives what folding them after every word
// gives: both are the end-around-carry sum of the words.
uint32_t finishPeChecksum(const PeChecksumSum& checksum) {
    uint64_t sum = checksum.sum;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + checksum.size);
}

uint32_t peChecksumOffset(ByteView image) {
    return readPeLayout(image).optionalHeader + ohCheckSum;
}

void writePeChecksum(Bytes& image, uint32_t value) {
    writeU32(image, readPeLayout(image).optionalHeader + ohCheckSum, value);
}

PayloadPlacement findPayloadSection(ByteView image) {
    PeLayout pe = readPeLayout(image);
    for (const SectionHeader& h : sectionHeaders(image, pe))
        if (std::memcmp(&image[h.at], PAYLOAD_SECTION_NAME, 8) == 0)
            return {h.rawPointer, h.virtualAddress, h.rawSize};
    return {0, 0, 0};
}

uint32_t certificateTableSize(ByteView image) {
    return readU32(image, dataDirectoryOffset(readPeLayout(image), certificateDirectory) + 4);
}

uint32_t storedPeChecksum(ByteView image) {
    return readU32(image, readPeLayout(image).optionalHeader + ohCheckSum);
}

uint32_t dataDirectoryOffset(const PeLayout& pe, unsigned index) {
    return dataDirectories(pe) + 8 * index;
}
