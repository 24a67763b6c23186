#include "builder/zip_archive.h"

#include "format/zip_records.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t localSig[4] = {'P', 'K', 3, 4};
constexpr uint8_t centralSig[4] = {'P', 'K', 1, 2};
constexpr uint8_t endSig[4] = {'P', 'K', 5, 6};
constexpr uint8_t descriptorSig[4] = {'P', 'K', 7, 8};
constexpr uint8_t zip64LocatorSig[4] = {'P', 'K', 6, 7};

constexpr uint32_t localFixed = 4 + localHeaderFixedSize;     // 30
constexpr uint32_t centralFixed = 4 + centralHeaderFixedSize; // 46
constexpr uint32_t endFixed = 4 + endRecordFixedSize;         // 22
constexpr uint32_t zip64LocatorSize = 20;
constexpr uint16_t zip64ExtraId = 0x0001;
constexpr uint16_t flagStrongEncryption = 0x40;
constexpr uint16_t flagCentralEncrypted = 0x2000;

bool hasSig(ByteView b, uint64_t at, const uint8_t (&sig)[4]) {
    return at + 4 <= b.size() && std::memcmp(&b[at], sig, 4) == 0;
}

[[noreturn]] void bad(const std::string& why) {
    throw BuildError("cannot use the ZIP archive: " + why);
}

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

bool hasZip64Extra(ByteView b, uint64_t extra, uint32_t length) {
    uint64_t end = extra + length;
    for (uint64_t p = extra; p + 4 <= end; p += 4 + readU16(b, p + 2))
        if (readU16(b, p) == zip64ExtraId) return true;
    return false;
}

uint32_t findEndRecord(ByteView zip) {
    if (zip.size() < endFixed) bad("too short to be a ZIP archive");
    uint64_t lowest = zip.size() > endFixed + 0xFFFF ? zip.size() - endFixed - 0xFFFF : 0;
    for (uint64_t p = zip.size() - endFixed + 1; p-- > lowest;)
        if (hasSig(zip, p, endSig) && p + endFixed + readU16(zip, p + 20) <= zip.size())
            return uint32_t(p);
    bad("no end of central directory record");
}

void readCentralDirectory(ByteView zip, ZipLayout& z, uint16_t count, uint32_t base) {
    uint64_t p = z.centralStart;
    for (uint32_t i = 0; i < count; i++) {
        if (p + centralFixed > z.endRecord || !hasSig(zip, p, centralSig))
            bad("central directory header " + std::to_string(i + 1) + " is damaged");
        ZipEntryInfo e{};
        e.centralHeader = uint32_t(p);
        e.bitFlags = readU16(zip, p + 8);
        e.method = readU16(zip, p + 10);
        e.crc32 = readU32(zip, p + 16);
        e.compressedSize = readU32(zip, p + 20);
        e.uncompressedSize = readU32(zip, p + 24);
        uint16_t nameLength = readU16(zip, p + 28);
        uint16_t extraLength = readU16(zip, p + 30);
        uint16_t commentLength = readU16(zip, p + 32);
        uint16_t disk = readU16(zip, p + 34);
        uint32_t localOffset = readU32(zip, p + 42);
        uint64_t next = p + centralFixed + nameLength + extraLength + commentLength;
        if (next > z.endRecord)
            bad("central directory header " + std::to_string(i + 1) + " runs past its end");
        e.name.assign(reinterpret_cast<const char*>(&zip[p + centralFixed]), nameLength);
        if (e.bitFlags & flagCentralEncrypted) bad("the central directory is encrypted");
        if (e.compressedSize == UINT32_MAX || e.uncompressedSize == UINT32_MAX ||
            localOffset == UINT32_MAX ||
            hasZip64Extra(zip, p + centralFixed + nameLength, extraLength))
            bad("entry " + quoted(e.name) + " uses ZIP64, which the extractor does not read");
        if (disk != 0) bad("the archive spans several disks");
        if (nameLength == 0) bad("an entry has an empty name");
        if (nameLength > maxEntryNameLength)
            bad("entry " + quoted(e.name) + " has a name of " + std::to_string(nameLength) +
                " bytes; the extractor allows at most " + std::to_string(maxEntryNameLength));
        if (e.bitFlags & flagStrongEncryption)
            bad("entry " + quoted(e.name) +
                " uses strong encryption; only the traditional "
                "ZIP encryption is supported");
        if (e.method != methodStored && e.method != methodDeflated)
            bad("entry " + quoted(e.name) + " uses compression method " + std::to_string(e.method) +
                "; only stored (0) and deflated (8) are supported");
        if (uint64_t(base) + localOffset >= z.centralStart)
            bad("entry " + quoted(e.name) + " has a local header offset past its data");
        e.localHeader = base + localOffset;
        z.totalUncompressed += e.uncompressedSize;
        z.entries.push_back(std::move(e));
        p = next;
    }
    if (p != z.endRecord) bad("the central directory does not end at the end record");
}

// Walks the local headers front to back as the stub will, from the lowest one
// up to the central directory.
void checkLocalHeaders(ByteView zip, ZipLayout& z) {
    std::vector<const ZipEntryInfo*> order;
    for (const ZipEntryInfo& e : z.entries)
        order.push_back(&e);
    std::sort(order.begin(), order.end(),
              [](auto* a, auto* b) { return a->localHeader < b->localHeader; });
    z.start = order.empty() ? z.centralStart : order.front()->localHeader;
    uint64_t expected = z.start;
    for (const ZipEntryInfo* e : order) {
        std::string name = quoted(e->name);
        if (e->localHeader != expected)
            bad("the local headers do not line up (entry " + name + " is not where the " +
                "previous entry ends)");
        uint64_t p = e->localHeader;
        if (p + localFixed > z.centralStart || !hasSig(zip, p, localSig))
            bad("the local header of entry " + name + " is missing");
        uint16_t bitFlags = readU16(zip, p + 6);
        uint16_t method = readU16(zip, p + 8);
        uint32_t crc = readU32(zip, p + 14);
        uint32_t compressedSize = readU32(zip, p + 18);
        uint32_t uncompressedSize = readU32(zip, p + 22);
        uint16_t nameLength = readU16(zip, p + 26);
        uint16_t extraLength = readU16(zip, p + 28);
        uint64_t data = p + localFixed + nameLength + extraLength;
        if (nameLength > maxEntryNameLength)
            bad("the local header of entry " + name + " has a name longer than " +
                std::to_string(maxEntryNameLength) + " bytes");
        if (data > z.centralStart ||
            std::string(reinterpret_cast<const char*>(&zip[p + localFixed]), nameLength) != e->name)
            bad("the local header of entry " + name + " does not match the central directory");
        if (compressedSize == UINT32_MAX || uncompressedSize == UINT32_MAX ||
            hasZip64Extra(zip, p + localFixed + nameLength, extraLength))
            bad("entry " + name + " uses ZIP64, which the extractor does not read");
        bool descriptor = bitFlags & entryFlagDescriptor;
        if (crc != e->crc32 || compressedSize != e->compressedSize ||
            uncompressedSize != e->uncompressedSize) {
            if (descriptor)
                bad("entry " + name + " keeps its sizes and CRC only in a data descriptor; the " +
                    "extractor reads them from the local header (write the archive to a " +
                    "seekable file)");
            bad("the local header of entry " + name + " disagrees with the central directory");
        }
        if (method != e->method ||
            (bitFlags & entryFlagDescriptor) != (e->bitFlags & entryFlagDescriptor))
            bad("the local header of entry " + name + " disagrees with the central directory");
        expected = data + compressedSize;
        if (descriptor) {
            if (!hasSig(zip, expected, descriptorSig) ||
                expected + dataDescriptorSize > z.centralStart ||
                readU32(zip, expected + 4) != crc || readU32(zip, expected + 8) != compressedSize ||
                readU32(zip, expected + 12) != uncompressedSize)
                bad("entry " + name + " has a data descriptor without its signature or in " +
                    "another form than the 16 bytes the extractor skips");
            expected += dataDescriptorSize;
        }
        if (expected > z.centralStart)
            bad("the data of entry " + name + " runs into the central directory");
    }
    if (expected != z.centralStart)
        bad("the local headers do not line up (bytes between the last entry and the central "
            "directory)");
}

} // namespace

ZipLayout parseZip(ByteView zip) {
    if (zip.size() > UINT32_MAX) bad("larger than 4 GiB");
    ZipLayout z{};
    z.endRecord = findEndRecord(zip);
    uint16_t disk = readU16(zip, z.endRecord + 4);
    uint16_t centralDisk = readU16(zip, z.endRecord + 6);
    uint16_t entriesHere = readU16(zip, z.endRecord + 8);
    uint16_t entries = readU16(zip, z.endRecord + 10);
    z.centralSize = readU32(zip, z.endRecord + 12);
    uint32_t centralOffset = readU32(zip, z.endRecord + 16);
    z.end = z.endRecord + endFixed + readU16(zip, z.endRecord + 20);
    if (entries == 0xFFFF || z.centralSize == UINT32_MAX || centralOffset == UINT32_MAX ||
        (z.endRecord >= zip64LocatorSize &&
         hasSig(zip, z.endRecord - zip64LocatorSize, zip64LocatorSig)))
        bad("it is a ZIP64 archive, which the extractor does not read");
    if (disk != 0 || centralDisk != 0 || entriesHere != entries)
        bad("the archive spans several disks");
    if (z.centralSize > z.endRecord) bad("the central directory size is larger than the archive");
    z.centralStart = z.endRecord - z.centralSize;
    // The central directory lies right before the end record; its stored
    // offset tells how many bytes were put in front of the archive.
    if (centralOffset > z.centralStart)
        bad("the central directory offset points past the central directory");
    uint32_t base = z.centralStart - centralOffset;
    readCentralDirectory(zip, z, entries, base);
    checkLocalHeaders(zip, z);
    return z;
}

Bytes relocateZip(ByteView zip, const ZipLayout& z, uint32_t newStart) {
    if (uint64_t(newStart) + (z.end - z.start) > UINT32_MAX)
        throw BuildError("the built file would exceed 4 GiB");
    Bytes out(zip.begin() + z.start, zip.begin() + z.end);
    uint32_t shift = newStart - z.start; // wraps when moving down; the sums wrap back
    for (const ZipEntryInfo& e : z.entries)
        writeU32(out, e.centralHeader - z.start + 42, e.localHeader + shift);
    writeU32(out, z.endRecord - z.start + 16, z.centralStart + shift);
    return out;
}
