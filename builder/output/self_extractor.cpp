#include "builder/output/self_extractor.h"

#include "builder/input/names.h"
#include "builder/output/pe_image.h"
#include "builder/input/zip_archive.h"
#include "builder/output/replace.h"
#include "format/zip_records.h"
#include "format/parameter_block.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace {

constexpr uint8_t parameterBlockMagic[parameterBlockMagicSize] = PARAMETER_BLOCK_MAGIC;
constexpr uint16_t completeMarkerBuilt = 0xFFFF;
constexpr uint32_t reservedBValue = 8;
constexpr size_t maxCommentLength = 0xFFFF;

uint32_t crc32Of(const uint8_t* bytes, uint64_t count, uint32_t crc) {
    while (count > 0) {
        uInt piece = uInt(std::min<uint64_t>(count, 1u << 30));
        crc = uint32_t(crc32(crc, bytes, piece));
        bytes += piece;
        count -= piece;
    }
    return crc;
}

} // namespace

uint32_t findParameterBlock(ByteView image) {
    auto magicEnd = std::end(parameterBlockMagic);
    auto found = std::search(image.begin(), image.end(), std::begin(parameterBlockMagic), magicEnd);
    if (found == image.end()) throw BuildError("the stub holds no parameter block");
    auto again = std::search(found + 1, image.end(), std::begin(parameterBlockMagic), magicEnd);
    if (again != image.end())
        throw BuildError("the stub holds the parameter block's magic more than once");
    uint32_t at = uint32_t(found - image.begin());
    if (at + sizeof(ParameterBlock) > image.size())
        throw BuildError("the stub's parameter block is cut off");
    return at;
}

void writeParameterBlock(Bytes& image, uint32_t blockAt, const ParameterValues& v) {
    writeU32(image, blockAt + pbStubCrc, 0);
    writeU32(image, blockAt + pbArchiveOffset, v.archiveOffset);
    writeU32(image, blockAt + pbTextHeaderOffset, v.textHeaderOffset);
    writeU32(image, blockAt + pbEndOfCentralOffset, v.endOfCentralOffset);
    writeU32(image, blockAt + pbTotalUncompressed, v.totalUncompressed);
    writeU32(image, blockAt + pbFlags, v.flags);
    std::fill_n(image.begin() + blockAt + pbReservedA, pbCompleteMarker - pbReservedA, 0);
    writeU16(image, blockAt + pbCompleteMarker, completeMarkerBuilt);
    std::fill_n(image.begin() + blockAt + pbReservedB, pbExpectedEntryPoint - pbReservedB, 0);
    writeU32(image, blockAt + pbReservedB, reservedBValue);
    writeU32(image, blockAt + pbExpectedEntryPoint, v.expectedEntryPoint);
}

uint32_t stubCrcStart(ByteView image, uint32_t flags) {
    return (flags & flagCrcAfterHeaders) ? readPeLayout(image).sectionTable : 0;
}

uint32_t stubCrcOf(ByteView image, uint32_t blockAt, uint32_t start, uint32_t end) {
    if (start > end || end > image.size())
        throw BuildError("the stub CRC range lies outside the file");
    uint32_t field = blockAt + pbStubCrc;
    const uint8_t zeros[4] = {};
    uint32_t crc = uint32_t(crc32(0, nullptr, 0));
    // The range in up to three pieces: before the field, the field as zeros, after it.
    uint32_t fieldStart = std::clamp(field, start, end);
    uint32_t fieldEnd = std::clamp(field + 4, start, end);
    crc = crc32Of(&image[0] + start, fieldStart - start, crc);
    crc = crc32Of(zeros, fieldEnd - fieldStart, crc);
    crc = crc32Of(&image[0] + fieldEnd, end - fieldEnd, crc);
    return crc;
}

void writeSelfExtractor(const std::string& path, ByteView stub,
                        const std::vector<ArchiveEntry>& entries, const std::string& comment,
                        const BuildOptions& options) {
    PeLayout pe = readPeLayout(stub);
    uint32_t blockAt = findParameterBlock(stub);
    uint64_t totalUncompressed = 0;
    for (const ArchiveEntry& e : entries)
        totalUncompressed += e.uncompressedSize;
    if (totalUncompressed > UINT32_MAX)
        throw BuildError("the entries hold more than 4 GiB uncompressed");
    Bytes text = makeTextHeader(options.text);
    uint64_t payloadSize = text.size() + zipSize(entries, comment);
    if (payloadSize > UINT32_MAX) throw BuildError("the built file would exceed 4 GiB");
    // The section is padded with zeros to the file alignment. Where the
    // comment has room, the padding becomes its end, so that the archive ends
    // with the file (readers that look for a ZIP at the file's end then find
    // nothing after it); the extractor reads past the comment.
    uint64_t padding = alignUp(payloadSize, pe.fileAlignment) - payloadSize;
    std::string paddedComment = comment;
    if (comment.size() + padding <= maxCommentLength) paddedComment.append(size_t(padding), '\0');
    uint64_t archiveSize = zipSize(entries, paddedComment);
    payloadSize = text.size() + archiveSize;

    // The stub with its payload section and the TextHeader: sealed before
    // the archive follows, since nothing the block holds depends on its bytes.
    Bytes head(stub.begin(), stub.end());
    PayloadPlacement placement = addPayloadSection(head, uint32_t(payloadSize));
    uint64_t fileSize = uint64_t(placement.fileOffset) + placement.rawSize;
    if (fileSize > UINT32_MAX) throw BuildError("the built file would exceed 4 GiB");
    uint32_t archiveOffset = placement.fileOffset + uint32_t(text.size());
    head.insert(head.end(), text.begin(), text.end());
    uint32_t endRecord = uint32_t(archiveSize - endRecordSize - paddedComment.size());
    ParameterValues values{};
    values.archiveOffset = archiveOffset;
    values.textHeaderOffset = text.empty() ? 0 : placement.fileOffset;
    values.endOfCentralOffset = archiveOffset + endRecord;
    values.totalUncompressed = uint32_t(totalUncompressed);
    values.flags = options.flags;
    values.expectedEntryPoint = pe.entryPoint;
    // The stub's headers stand in the built file where they stand in the stub.
    sealStub(head, blockAt, values, stubCrcStart(stub, values.flags));

    bool signable = options.flags & flagCrcAfterHeaders;
    PeChecksumSum checksum;
    auto produce = [&](const PieceSink& sink) {
        auto out = [&](ByteView piece) {
            if (signable) addToPeChecksum(checksum, piece);
            sink(piece);
        };
        out(head);
        uint32_t written = 0;
        emitZip(entries, paddedComment, archiveOffset, out, &written);
        if (written != endRecord) throw BuildError("the archive's end record moved");
        Bytes rest(fileSize - archiveOffset - archiveSize, 0);
        out(rest);
    };
    auto finish = [&](int fd) {
        if (!signable) return;
        uint8_t field[4];
        uint32_t value = finishPeChecksum(checksum);
        for (int i = 0; i < 4; i++)
            field[i] = uint8_t(value >> (8 * i));
        if (pwrite(fd, field, 4, off_t(peChecksumOffset(stub))) != 4) ioError("write", path);
    };
    writeFileReplacing(path, produce, finish);
}

void sealStub(Bytes& image, uint32_t blockAt, const ParameterValues& values, uint32_t start) {
    writeParameterBlock(image, blockAt, values);
    if (start > values.archiveOffset)
        throw BuildError("the stub CRC range would start after the archive");
    writeU32(image, blockAt + pbStubCrc, stubCrcOf(image, blockAt, start, values.archiveOffset));
}

void sealSelfExtractor(Bytes& image, uint32_t blockAt, const ParameterValues& values) {
    // Under flagCrcAfterHeaders the CRC range leaves out the optional header,
    // so the file can carry a true PE checksum; otherwise the range would
    // cover the checksum that covers the CRC, and the checksum stays 0.
    sealStub(image, blockAt, values, stubCrcStart(image, values.flags));
    if (values.flags & flagCrcAfterHeaders) writePeChecksum(image, peChecksum(image));
}
