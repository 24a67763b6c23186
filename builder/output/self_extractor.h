// Putting a self-extractor together: the stub, the payload section with the
// TextHeader and the relocated archive, the patched ParameterBlock.
#pragma once

#include "builder/common/archive_entry.h"
#include "builder/output/text_header.h"

#include <functional>
#include <string>

struct BuildOptions {
    TextHeaderStrings text;
    uint32_t flags = 0; // ParameterBlock::flags, written as given
};

// The values the builder writes into the ParameterBlock besides the constants.
struct ParameterValues {
    uint32_t archiveOffset;
    uint32_t textHeaderOffset;
    uint32_t endOfCentralOffset;
    uint32_t totalUncompressed;
    uint32_t flags;
    uint32_t expectedEntryPoint;
};

// The offset of the one ParameterBlock in image, found by its magic; throws
// when there is none or more than one.
uint32_t findParameterBlock(ByteView image);

// Writes every field of the block at blockAt except stubCrc, which is zeroed.
void writeParameterBlock(Bytes& image, uint32_t blockAt, const ParameterValues& values);

// Where the stubCrc range starts: 0, or under flagCrcAfterHeaders the section
// table (e_lfanew + 248 in the stub, e_lfanew + 264 in its 64-bit twin).
uint32_t stubCrcStart(ByteView image, uint32_t flags);

// The standard CRC-32 of image[start, end) with the four stubCrc bytes of the
// block at blockAt counted as zero.
uint32_t stubCrcOf(ByteView image, uint32_t blockAt, uint32_t start, uint32_t end);

// Writes the block at blockAt with values and then its stubCrc over the
// range [start, values.archiveOffset) (start as stubCrcStart gives it).
void sealStub(Bytes& image, uint32_t blockAt, const ParameterValues& values, uint32_t start);

// sealStub with the range of the flags, and under flagCrcAfterHeaders the PE
// checksum of the whole image.
void sealSelfExtractor(Bytes& image, uint32_t blockAt, const ParameterValues& values);

// Writes the whole built file to path (as writeFileReplacing does): the stub,
// the TextHeader and these entries written as a ZIP archive with the given
// comment. The file goes out piece by piece: the entries' data is never
// copied whole.
void writeSelfExtractor(const std::string& path, ByteView stub,
                        const std::vector<ArchiveEntry>& entries, const std::string& comment,
                        const BuildOptions& options);
