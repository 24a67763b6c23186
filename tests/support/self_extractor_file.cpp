/*
 * Finds the ParameterBlock by its magic, derives from the block's own fields which bytes the stub
 * CRC covers, and computes or stores that CRC. stubCrcOf checks no bounds, so stubCrcRange has to
 * accept the range first, as mendStubCrc does.
 */
#include "tests/support/self_extractor_file.h"

#include "format/byte_cursor.h"
#include "format/parameter_block.h"

#include <zlib.h>

#include <cstring>

long blockMagicAt(std::span<const uint8_t> file) {
    const uint8_t magic[] = PARAMETER_BLOCK_MAGIC;
    for (size_t at = 0; at + sizeof(ParameterBlock) <= file.size(); at++)
        if (file[at] == magic[0] && std::memcmp(&file[at], magic, sizeof magic) == 0)
            return long(at);
    return -1;
}

// The DOS header up to and with e_lfanew.
constexpr uint32_t dosHeaderLength = 64;
constexpr uint32_t lfanewAt = 60;

bool stubCrcRange(std::span<const uint8_t> file, size_t blockAt, uint32_t headersSize,
                  StubCrcRange& range) {
    uint32_t length = fieldU32(file, blockAt + pbArchiveOffset);
    if (length == 0 || length > file.size() || blockAt + pbStubCrc + 4 > length) return false;
    range = {0, length};
    if (fieldU32(file, blockAt + pbFlags) & flagCrcAfterHeaders) {
        if (length < dosHeaderLength) return false;
        uint32_t lfanew = fieldU32(file, lfanewAt);
        // lfanew is compared before it is subtracted, so a huge value cannot wrap round and pass
        // as a small one.
        if (lfanew > length || length - lfanew < headersSize) return false;
        range.start = lfanew + headersSize;
    }
    return true;
}

uint32_t stubCrcOf(std::span<const uint8_t> file, size_t blockAt, StubCrcRange range) {
    std::vector<uint8_t> copy(file.begin() + range.start, file.begin() + range.end);
    // The field counts as zero because the CRC cannot cover its own value. When the range starts
    // after the headers, bytes of the field before its start are not in the copy and are passed
    // over.
    for (size_t i = blockAt + pbStubCrc; i < blockAt + pbStubCrc + 4; i++)
        if (i >= range.start && i < range.end) copy[i - range.start] = 0;
    return uint32_t(crc32(0, copy.data(), uInt(copy.size())));
}

void mendStubCrc(std::vector<uint8_t>& file, size_t blockAt) {
    StubCrcRange range;
    if (fieldU32(file, blockAt + pbStubCrc) == 0) return;
    if (!stubCrcRange(file, blockAt, pe32HeadersSize, range)) return;
    setU32(file, blockAt + pbStubCrc, stubCrcOf(file, blockAt, range));
}
