#include "builder/zip_archive.h"

#include "builder/names.h"
#include "builder/recompress.h"
#include "format/zip_records.h"

#include <algorithm>
#include <cstring>

namespace {

// General purpose bits 1 and 2: options of the compression method.
constexpr uint16_t entryFlagsMethodOptions = 0x6;

// Never returns, and readZipIn leans on that: later steps subtract and index using values that
// earlier checks have bounded.
[[noreturn]] void bad(const std::string& why) {
    throw BuildError("cannot use the ZIP archive: " + why);
}

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// The extra field's block of this id within [at, at + length), as (offset of
// its data, its size); size -1 when absent.
std::pair<uint64_t, int> findExtra(ByteView b, uint64_t at, uint32_t length, uint16_t id) {
    uint64_t end = at + length;
    for (uint64_t p = at; p + 4 <= end; p += 4 + readU16(b, p + 2))
        if (readU16(b, p) == id && p + 4 + readU16(b, p + 2) <= end)
            return {p + 4, readU16(b, p + 2)};
    return {0, -1};
}

// The entry's name as the stub will read it. A UTF-8 name (bit 11, or
// Info-ZIP's UTF-8 path field whose CRC matches the plain name) goes into the
// code page; any other name is kept as its bytes.
std::string storedName(ByteView zip, uint64_t header, const std::string& raw, uint16_t bitFlags,
                       unsigned codePage, std::string& shown) {
    shown = raw;
    if (bitFlags & entryFlagUtf8) return nameToCodePage(raw, codePage, "entry " + quoted(raw));
    uint16_t nameLength = readU16(zip, header + chNameLength);
    auto [at, size] = findExtra(zip, header + centralHeaderSize + nameLength,
                                readU16(zip, header + chExtraLength), extraUnicodePath);
    if (size < 5 || zip[at] != 1) return raw;
    shown.assign(reinterpret_cast<const char*>(&zip[at + 5]), size_t(size - 5));
    return nameToCodePage(shown, codePage, "entry " + quoted(shown));
}

} // namespace

// Searches backwards, so the last record that fits wins. The comment may end before the archive
// does, which tolerates bytes appended behind it.
int64_t findEndRecord(ByteView zip) {
    if (zip.size() < endRecordSize) return -1;
    // A comment has at most 0xFFFF bytes, so a record that reaches the end of the archive cannot
    // start lower than this. Smaller archives are searched down to offset 0.
    uint64_t lowest = zip.size() > endRecordSize + 0xFFFF ? zip.size() - endRecordSize - 0xFFFF : 0;
    // The test decrements p before the body runs. With 100 bytes and a 22-byte record, p starts at
    // 79, the first offset tried is 78 and the last is 0.
    for (uint64_t p = zip.size() - endRecordSize + 1; p-- > lowest;)
        if (readU32(zip, p) == sigEndRecord &&
            p + endRecordSize + readU16(zip, p + erCommentLength) <= zip.size())
            return int64_t(p);
    return -1;
}

ZipContents readZip(ByteView zip, unsigned codePage, bool recompress) {
    if (zip.size() > UINT32_MAX) bad("larger than 4 GiB");
    int64_t found = findEndRecord(zip);
    if (found < 0) bad("no end of central directory record (not a ZIP archive, or cut off)");
    uint32_t endRecord = uint32_t(found);
    uint16_t entriesHere = readU16(zip, endRecord + erEntriesHere);
    uint16_t entries = readU16(zip, endRecord + erEntries);
    uint32_t centralSize = readU32(zip, endRecord + erCentralSize);
    uint32_t centralOffset = readU32(zip, endRecord + erCentralOffset);
    if (entries == 0xFFFF || centralSize == UINT32_MAX || centralOffset == UINT32_MAX ||
        (endRecord >= zip64EndLocatorSize &&
         readU32(zip, endRecord - zip64EndLocatorSize) == sigZip64EndLocator))
        bad("it is a ZIP64 archive, which the extractor does not read");
    if (readU16(zip, endRecord + erDisk) != 0 || readU16(zip, endRecord + erCentralDisk) != 0 ||
        entriesHere != entries)
        bad("the archive spans several disks");
    if (centralSize > endRecord) bad("the central directory size is larger than the archive");
    uint32_t centralStart = endRecord - centralSize;
    // The central directory lies right before the end record; its stored
    // offset tells how many bytes were put in front of the archive.
    if (centralOffset > centralStart)
        bad("the central directory offset points past the central directory");
    uint32_t base = centralStart - centralOffset;

    ZipContents out;
    uint16_t commentLength = readU16(zip, endRecord + erCommentLength);
    out.comment.assign(reinterpret_cast<const char*>(&zip[endRecord + endRecordSize]),
                       commentLength);
    std::vector<std::pair<uint32_t, ArchiveEntry>> byOffset;
    uint64_t p = centralStart;
    for (uint32_t i = 0; i < entries; i++) {
        std::string number = std::to_string(i + 1);
        if (p + centralHeaderSize > endRecord || readU32(zip, p) != sigCentralHeader)
            bad("central directory header " + number + " is damaged");
        uint16_t nameLength = readU16(zip, p + chNameLength);
        uint16_t extraLength = readU16(zip, p + chExtraLength);
        uint64_t next =
            p + centralHeaderSize + nameLength + extraLength + readU16(zip, p + chCommentLength);
        if (next > endRecord) bad("central directory header " + number + " runs past its end");
        std::string raw(reinterpret_cast<const char*>(&zip[p + centralHeaderSize]), nameLength);
        std::string name = quoted(raw);
        ArchiveEntry e;
        e.versionMadeBy = readU16(zip, p + chVersionMadeBy);
        uint16_t bitFlags = readU16(zip, p + chBitFlags);
        e.method = readU16(zip, p + chMethod);
        e.modTime = readU16(zip, p + chModTime);
        e.modDate = readU16(zip, p + chModDate);
        e.crc32 = readU32(zip, p + chCrc32);
        uint32_t compressedSize = readU32(zip, p + chCompressedSize);
        e.uncompressedSize = readU32(zip, p + chUncompressedSize);
        e.externalAttributes = readU32(zip, p + chExternalAttributes);
        uint32_t localOffset = readU32(zip, p + chLocalHeaderOffset);
        if (bitFlags & entryFlagCentralEncrypted) bad("the central directory is encrypted");
        if (compressedSize == UINT32_MAX || e.uncompressedSize == UINT32_MAX ||
            localOffset == UINT32_MAX ||
            findExtra(zip, p + centralHeaderSize + nameLength, extraLength, extraZip64).second >= 0)
            bad("entry " + name +
                " uses ZIP64 (an entry of 4 GiB or more), which the extractor does not read");
        if (readU16(zip, p + chDiskStart) != 0) bad("the archive spans several disks");
        if (e.method == methodAesEncrypted)
            bad("entry " + name + " uses AES encryption; only the traditional ZIP encryption " +
                "is supported");
        if (bitFlags & entryFlagStrongEncryption)
            bad("entry " + name + " uses strong encryption; only the traditional ZIP " +
                "encryption is supported");
        bool otherMethod = e.method != methodStored && e.method != methodDeflated;
        std::string method =
            "compression method " + std::to_string(e.method) + " (" + methodName(e.method) + ")";
        if (otherMethod && !recompress)
            bad("entry " + name + " uses " + method +
                "; the extractor reads only stored (0) and deflated (8): --recompress decodes " +
                "it and deflates it again");
        if (otherMethod && (bitFlags & entryFlagEncrypted))
            bad("entry " + name + " is encrypted and uses " + method +
                "; --recompress cannot decode it without its password: extract it and build " +
                "from the files");
        e.name = storedName(zip, p, raw, bitFlags, codePage, e.shownName);
        try {
            checkEntryName(e.name, e.shownName);
        } catch (const BuildError& error) {
            bad(error.what());
        }

        uint64_t local = uint64_t(base) + localOffset;
        if (local + localHeaderSize > centralStart || readU32(zip, local) != sigLocalHeader)
            bad("the local header of entry " + name + " is missing");
        uint16_t localNameLength = readU16(zip, local + lhNameLength);
        uint64_t data =
            local + localHeaderSize + localNameLength + readU16(zip, local + lhExtraLength);
        if (localNameLength != nameLength ||
            std::memcmp(raw.data(), &zip[local + localHeaderSize], nameLength) != 0)
            bad("the local header of entry " + name + " does not match the central directory");
        if (data + compressedSize > centralStart)
            bad("the data of entry " + name + " runs into the central directory");
        if (readU16(zip, local + lhMethod) != e.method)
            bad("the local header of entry " + name + " disagrees with the central directory");
        e.data.assign(zip.begin() + data, zip.begin() + data + compressedSize);
        // An encrypted entry written with a data descriptor is checked against
        // its time rather than its CRC: it keeps the descriptor.
        e.bitFlags = bitFlags & entryFlagEncrypted;
        // The method's own option bits (LZMA's end marker, say) for its decoder.
        if (otherMethod) e.bitFlags = bitFlags & entryFlagsMethodOptions;
        if ((bitFlags & entryFlagEncrypted) && (bitFlags & entryFlagDescriptor))
            e.bitFlags |= entryFlagDescriptor;
        if ((bitFlags & entryFlagEncrypted) && compressedSize < encryptionHeaderSize)
            bad("entry " + name + " is encrypted but shorter than its encryption header");
        byOffset.emplace_back(localOffset, std::move(e));
        p = next;
    }
    if (p != endRecord) bad("the central directory does not end at the end record");
    std::stable_sort(byOffset.begin(), byOffset.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [offset, e] : byOffset)
        out.entries.push_back(std::move(e));
    return out;
}

namespace {

constexpr uint16_t versionDeflate = 20; // deflate, folders, traditional encryption
constexpr uint16_t versionStored = 10;

// A stored file without encryption gives 10; encrypting it, or making it a folder, raises that to
// 20.
uint16_t versionNeeded(const ArchiveEntry& e) {
    return e.method == methodDeflated || (e.bitFlags & entryFlagEncrypted) || isFolderEntry(e)
               ? versionDeflate
               : versionStored;
}

void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
}

void putText(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
}

// The fields local and central headers share, from the version needed on.
void putCommonFields(Bytes& b, const ArchiveEntry& e) {
    put16(b, versionNeeded(e));
    put16(b, e.bitFlags);
    put16(b, e.method);
    put16(b, e.modTime);
    put16(b, e.modDate);
    put32(b, e.crc32);
    put32(b, uint32_t(e.data.size()));
    put32(b, e.uncompressedSize);
    put16(b, uint16_t(e.name.size()));
    put16(b, 0); // no extra field
}

uint64_t entryBytes(const ArchiveEntry& e) {
    return localHeaderSize + e.name.size() + e.data.size() +
           ((e.bitFlags & entryFlagDescriptor) ? dataDescriptorSize : 0) + centralHeaderSize +
           e.name.size();
}

} // namespace

uint64_t zipSize(const std::vector<ArchiveEntry>& entries, const std::string& comment) {
    uint64_t size = endRecordSize + comment.size();
    for (const ArchiveEntry& e : entries)
        size += entryBytes(e);
    return size;
}

Bytes writeZip(const std::vector<ArchiveEntry>& entries, const std::string& comment, uint32_t base,
               uint32_t* endRecord) {
    uint64_t size = zipSize(entries, comment);
    if (entries.size() >= 0xFFFF) throw BuildError("more than 65534 entries need ZIP64");
    if (comment.size() > 0xFFFF) throw BuildError("the archive comment is too long");
    if (base + size > UINT32_MAX) throw BuildError("the built file would exceed 4 GiB");
    Bytes out;
    out.reserve(size);
    std::vector<uint32_t> offsets;
    for (const ArchiveEntry& e : entries) {
        if (e.name.size() > 0xFFFF) throw BuildError("a name is too long");
        offsets.push_back(base + uint32_t(out.size()));
        put32(out, sigLocalHeader);
        putCommonFields(out, e);
        putText(out, e.name);
        out.insert(out.end(), e.data.begin(), e.data.end());
        if (e.bitFlags & entryFlagDescriptor) {
            put32(out, sigDataDescriptor);
            put32(out, e.crc32);
            put32(out, uint32_t(e.data.size()));
            put32(out, e.uncompressedSize);
        }
    }
    uint32_t centralStart = uint32_t(out.size());
    for (size_t i = 0; i < entries.size(); i++) {
        const ArchiveEntry& e = entries[i];
        put32(out, sigCentralHeader);
        put16(out, e.versionMadeBy);
        putCommonFields(out, e);
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, e.externalAttributes);
        put32(out, offsets[i]);
        putText(out, e.name);
    }
    *endRecord = uint32_t(out.size());
    put32(out, sigEndRecord);
    put16(out, 0);
    put16(out, 0);
    put16(out, uint16_t(entries.size()));
    put16(out, uint16_t(entries.size()));
    put32(out, *endRecord - centralStart);
    put32(out, base + centralStart);
    put16(out, uint16_t(comment.size()));
    putText(out, comment);
    return out;
}
