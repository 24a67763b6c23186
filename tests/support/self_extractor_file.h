// Looking into a self-extractor's bytes as its start-up does: where its
// ParameterBlock stands and what its stub CRC-32 covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Where the first ParameterBlock magic stands with room for a whole block
// after it, or -1.
long blockMagicAt(std::span<const uint8_t> file);

// The bytes the start-up check of the block at blockAt covers: from 0, or
// under flagCrcAfterHeaders from e_lfanew plus headersSize (pe32HeadersSize
// or pe32PlusHeadersSize), up to archiveOffset.
struct StubCrcRange {
    uint32_t start;
    uint32_t end;
};

// False when the check would refuse the range itself: empty, longer than the
// file, without the block's stubCrc field, or with the PE headers outside it.
bool stubCrcRange(std::span<const uint8_t> file, size_t blockAt, uint32_t headersSize,
                  StubCrcRange& range);

// The CRC-32 of the range with the block's stubCrc field read as zero,
// computed with zlib, apart from the program's own CRC code.
uint32_t stubCrcOf(std::span<const uint8_t> file, size_t blockAt, StubCrcRange range);

// Stores the true stub CRC-32 into the block at blockAt when the stored value
// is not 0 (no check) and the range is one the check takes, for a PE32 file.
void mendStubCrc(std::vector<uint8_t>& file, size_t blockAt);
