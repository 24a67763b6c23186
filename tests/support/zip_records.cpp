/*
 * Two ways of finding records: localHeaders steps from one record to the next by the sizes each
 * declares, while the other searches test offsets for a signature. The offsets returned are what
 * localNameAt and localDataAt expect; those two do not check for a signature themselves.
 */
#include "tests/support/zip_records.h"

#include "format/byte_cursor.h"
#include "format/zip_records.h"

std::vector<size_t> localHeaders(std::span<const uint8_t> zip) {
    std::vector<size_t> at;
    size_t p = 0;
    while (p + localHeaderSize <= zip.size() && fieldU32(zip, p) == sigLocalHeader) {
        at.push_back(p);
        p += localHeaderSize + fieldU16(zip, p + lhNameLength) + fieldU16(zip, p + lhExtraLength) +
             fieldU32(zip, p + lhCompressedSize);
        // p has already moved past the entry's data, so the flags are read through at.back(), the
        // header just stored.
        if (fieldU16(zip, at.back() + lhBitFlags) & entryFlagDescriptor) p += dataDescriptorSize;
    }
    return at;
}

std::string localNameAt(std::span<const uint8_t> zip, size_t local) {
    const uint8_t* name = zip.data() + local + localHeaderSize;
    return std::string(name, name + fieldU16(zip, local + lhNameLength));
}

size_t localDataAt(std::span<const uint8_t> zip, size_t local) {
    return local + localHeaderSize + fieldU16(zip, local + lhNameLength) +
           fieldU16(zip, local + lhExtraLength);
}

std::vector<size_t> centralHeaders(std::span<const uint8_t> zip) {
    std::vector<size_t> at;
    for (size_t p = 0; p + centralHeaderSize <= zip.size(); p++)
        if (fieldU32(zip, p) == sigCentralHeader) at.push_back(p);
    return at;
}

long endRecordAt(std::span<const uint8_t> zip) {
    // The start is one past the last offset with room for a record, since at-- lowers it before
    // the body runs. A file of exactly endRecordSize bytes starts at 1 and tests offset 0; a
    // shorter one tests nothing.
    for (size_t at = zip.size() < endRecordSize ? 0 : zip.size() - endRecordSize + 1; at-- > 0;)
        if (fieldU32(zip, at) == sigEndRecord) return long(at);
    return -1;
}

uint32_t largestDeclaredSize(std::span<const uint8_t> bytes) {
    uint32_t largest = 0;
    for (size_t at = 0; at + lhUncompressedSize + 4 <= bytes.size(); at++)
        if (bytes[at] == 'P' && fieldU32(bytes, at) == sigLocalHeader) {
            uint32_t declared = fieldU32(bytes, at + lhUncompressedSize);
            if (declared > largest) largest = declared;
        }
    return largest;
}
