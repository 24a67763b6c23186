/*
 * Reads a ZIP archive into entries and writes entries out as an archive. Reading works backwards:
 * the end record is found first, it locates the central directory, and that directory's headers
 * lead to the local headers and the data; a contradiction between them throws. The entries then
 * hold either copies of their data or ranges of the input file, and emitZip takes both. Writing
 * goes forwards and collects the local headers' offsets, which the central directory repeats after
 * the last entry. zipSize has to count exactly what emitZip writes.
 */
#include "builder/input/zip_archive.h"

#include "builder/input/names.h"
#include "builder/input/recompress.h"
#include "format/zip_records.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// General purpose bits 1 and 2: options of the compression method.
constexpr uint16_t entryFlagsMethodOptions = 0x6;

[[noreturn]] void bad(const std::string& why) {
    throw BuildError("cannot use the ZIP archive: " + why);
}

// The entry's name as the stub will read it. A UTF-8 name (bit 11, or
// Info-ZIP's UTF-8 path field whose CRC matches the plain name) stays UTF-8
// or goes into the code page (storedEntryName); any other name as
// names.unmarked says, by default kept as its bytes (with a warning when they
// read as UTF-8: Info-ZIP on Unix writes UTF-8 names unmarked).
std::string storedName(ByteView zip, const CentralRecord& c, const std::string& raw,
                       unsigned codePage, const ZipNameOptions& names, std::string& shown,
                       bool& utf8, std::vector<std::string>& unmarkedUtf8) {
    // Both outputs get a value before the first return, so a name kept as its bytes is shown as
    // those bytes and stays unflagged. The evidence is then tried in order: bit 11, the path
    // field, plain ASCII, and last the caller's choice.
    shown = raw;
    utf8 = false;
    if (c.fields.bitFlags & entryFlagUtf8)
        return storedEntryName(raw, codePage, "entry " + quoted(raw), utf8);
    // A missing field comes back with size -1 and fails the size test below. The 5 bytes are a
    // version byte and a CRC of 4; a field of 12 bytes thus leaves 7 for the name.
    auto [at, size] = findExtraField(zip, c, extraUnicodePath);
    ByteReader r{zip, at};
    // A field whose CRC is not the plain name's was left behind by a tool
    // that renamed the entry without knowing it: it names something else, and
    // is ignored (as the extractor ignores it).
    if (size >= 5 && takeU8(r) == 1 &&
        takeU32(r) ==
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size())))) {
        shown = takeText(r, uint64_t(size - 5));
        return storedEntryName(shown, codePage, "entry " + quoted(shown), utf8);
    }
    // ASCII bytes are the same in UTF-8, so there is nothing to decide or to warn about.
    if (isAscii(raw)) return raw;
    switch (names.unmarked) {
    case UnmarkedNames::Utf8:
        return storedEntryName(raw, codePage, "entry " + quoted(raw) + " (--input-names utf8)",
                               utf8);
    case UnmarkedNames::Cp437:
        shown = fromCodePage(raw, 437);
        return storedEntryName(shown, codePage, "entry " + quoted(shown), utf8);
    case UnmarkedNames::Raw:
        return raw;
    case UnmarkedNames::Undecided:
        // The name is kept as its bytes either way; it is noted here so that readZipIn can give
        // one warning for the whole archive.
        if (isUtf8(raw)) unmarkedUtf8.push_back(raw);
        return raw;
    }
    return raw;
}

// The fields local and central headers share, from the version needed on.
template <typename Header> void takeCommonFields(ByteReader& r, Header& f) {
    // The order of these calls is the order of the fields in the file, since each call moves the
    // reader on. putCommonFields writes the same order.
    f.versionNeeded = takeU16(r);
    f.bitFlags = takeU16(r);
    f.method = takeU16(r);
    f.modTime = takeU16(r);
    f.modDate = takeU16(r);
    f.crc32 = takeU32(r);
    f.compressedSize = takeU32(r);
    f.uncompressedSize = takeU32(r);
    f.nameLength = takeU16(r);
    f.extraLength = takeU16(r);
}

} // namespace

// Takes the fixed part of the header and leaves the reader at the name, which the caller can take
// next. The signature is handed back unjudged. With the header at 100, a name of 5 bytes and no
// extra field, nameAt is 130 and dataAt 135.
LocalRecord takeLocalRecord(ByteReader& r) {
    LocalRecord l;
    l.at = r.at;
    l.signature = takeU32(r);
    LocalEntryHeader& f = l.fields;
    takeCommonFields(r, f);
    l.nameAt = l.at + localHeaderSize;
    l.dataAt = l.nameAt + f.nameLength + f.extraLength;
    return l;
}

// Neither the signature nor the lengths are judged here: the caller compares end with the
// directory's limit before it follows them. After the fixed part come the name, the extra field
// and the comment, so end is also where the next header starts.
CentralRecord takeCentralRecord(ByteReader& r) {
    CentralRecord c;
    c.at = r.at;
    c.signature = takeU32(r);
    CentralHeaderFixed& f = c.fields;
    f.versionMadeBy = takeU16(r);
    takeCommonFields(r, f);
    f.commentLength = takeU16(r);
    f.diskStart = takeU16(r);
    f.internalAttributes = takeU16(r);
    f.externalAttributes = takeU32(r);
    f.localHeaderOffset = takeU32(r);
    c.nameAt = c.at + centralHeaderSize;
    c.end = c.nameAt + f.nameLength + f.extraLength + f.commentLength;
    return c;
}

// Leaves the reader at the archive comment, which readZipIn takes from there.
EndRecord takeEndRecord(ByteReader& r) {
    EndRecord e;
    e.at = r.at;
    e.signature = takeU32(r);
    EndRecordFixed& f = e.fields;
    f.disk = takeU16(r);
    f.centralDisk = takeU16(r);
    f.entriesHere = takeU16(r);
    f.entries = takeU16(r);
    f.centralSize = takeU32(r);
    f.centralOffset = takeU32(r);
    f.commentLength = takeU16(r);
    e.end = e.at + endRecordSize + f.commentLength;
    return e;
}

// Returns where the first block with this id has its content, and the content's size, or a size of
// -1 when there is none. A block may be empty, so a caller asking whether it exists must test for
// size >= 0. The header's end must already be known to lie inside zip, because the view is cut
// there.
std::pair<uint64_t, int> findExtraField(ByteView zip, const CentralRecord& c, uint16_t id) {
    uint64_t start = c.nameAt + c.fields.nameLength;
    // Cutting the view at the end of the extra field keeps a block with too large a size from
    // matching bytes of the entry comment or the next header.
    ByteReader r{zip.first(start + c.fields.extraLength), start};
    while (readerHas(r, 4)) {
        uint16_t blockId = takeU16(r), size = takeU16(r);
        if (blockId == id && readerHas(r, size)) return {r.at, size};
        skipBytes(r, size);
    }
    return {0, -1};
}

// Searches from the end, since the record is followed by a comment of up to 65535 bytes. In a file
// of 100000 bytes the candidates run from 99978 down to 34443. A signature counts only when its
// comment fits in the file, and bytes after the comment are allowed. Returns -1 when nothing fits.
int64_t findEndRecord(ByteView zip) {
    if (zip.size() < endRecordSize) return -1;
    uint64_t lowest = zip.size() > endRecordSize + 0xFFFF ? zip.size() - endRecordSize - 0xFFFF : 0;
    // The + 1 belongs to the test-then-decrement: a file of exactly 22 bytes starts with p = 1 and
    // tries position 0, and the unsigned p is not used after it passes zero.
    for (uint64_t p = zip.size() - endRecordSize + 1; p-- > lowest;)
        if (readU32(zip, p) == sigEndRecord &&
            p + endRecordSize + readU16(zip, p + erCommentLength) <= zip.size())
            return int64_t(p);
    return -1;
}

namespace {

// readZip over zip; the entries' data is copied out of it, or with file (the
// file zip maps) left there, referred to by the entries.
ZipContents readZipIn(ByteView zip, unsigned codePage, bool recompress, const ZipNameOptions& names,
                      const std::shared_ptr<SpillFile>& file) {
    // Beyond this point every position in the archive fits 32 bits, which the casts below rely on.
    if (zip.size() > UINT32_MAX) bad("larger than 4 GiB");
    int64_t found = findEndRecord(zip);
    if (found < 0) bad("no end of central directory record (not a ZIP archive, or cut off)");
    ByteReader endReader{zip, uint64_t(found)};
    EndRecord end = takeEndRecord(endReader);
    uint32_t endRecord = uint32_t(end.at);
    uint16_t entries = end.fields.entries;
    uint32_t centralSize = end.fields.centralSize;
    uint32_t centralOffset = end.fields.centralOffset;
    // Fields of all ones mean that the real value is in ZIP64 records. An archive can also carry
    // those records with ordinary values here, so the locator right before the end record is
    // looked for as well; the size test keeps that subtraction from wrapping.
    if (entries == 0xFFFF || centralSize == UINT32_MAX || centralOffset == UINT32_MAX ||
        (endRecord >= zip64EndLocatorSize &&
         readU32(zip, endRecord - zip64EndLocatorSize) == sigZip64EndLocator))
        bad("it is a ZIP64 archive, which the extractor does not read");
    if (end.fields.disk != 0 || end.fields.centralDisk != 0 || end.fields.entriesHere != entries)
        bad("the archive spans several disks");
    // Must come before the subtraction below, which would wrap around.
    if (centralSize > endRecord) bad("the central directory size is larger than the archive");
    uint32_t centralStart = endRecord - centralSize;
    // The central directory lies right before the end record; its stored
    // offset tells how many bytes were put in front of the archive.
    if (centralOffset > centralStart)
        bad("the central directory offset points past the central directory");
    // Added to every local header offset further down. With the end record at 1000, a directory of
    // 200 bytes and a stored offset of 700, the directory starts at 800 and base is 100, so an
    // entry with offset 0 has its local header at 100.
    uint32_t base = centralStart - centralOffset;

    ZipContents out;
    out.comment = takeText(endReader, end.fields.commentLength);
    std::vector<std::string> unmarkedUtf8; // names that read as UTF-8 without saying so
    // The entries where their local headers stand, with where their data ends.
    struct Placed {
        // The data is the range from dataAt up to, but not including, end.
        uint64_t local, dataAt, end;
        ArchiveEntry entry;
    };
    std::vector<Placed> byOffset;
    uint64_t p = centralStart;
    for (uint32_t i = 0; i < entries; i++) {
        std::string number = std::to_string(i + 1);
        ByteReader r{zip, p};
        CentralRecord c = takeCentralRecord(r);
        if (p + centralHeaderSize > endRecord || c.signature != sigCentralHeader)
            bad("central directory header " + number + " is damaged");
        // The name and the extra field are read only after this check; findExtraField depends on
        // it.
        if (c.end > endRecord) bad("central directory header " + number + " runs past its end");
        const CentralHeaderFixed& f = c.fields;
        std::string raw = takeText(r, f.nameLength);
        std::string name = quoted(raw);
        ArchiveEntry e;
        e.versionMadeBy = f.versionMadeBy;
        uint16_t bitFlags = f.bitFlags;
        e.method = f.method;
        e.modTime = f.modTime;
        e.modDate = f.modDate;
        e.crc32 = f.crc32;
        uint32_t compressedSize = f.compressedSize;
        e.uncompressedSize = f.uncompressedSize;
        e.externalAttributes = f.externalAttributes;
        uint32_t localOffset = f.localHeaderOffset;
        if (bitFlags & entryFlagCentralEncrypted) bad("the central directory is encrypted");
        // The presence of the ZIP64 field is enough to refuse the entry, even when the field is
        // empty or the plain sizes look ordinary.
        if (compressedSize == UINT32_MAX || e.uncompressedSize == UINT32_MAX ||
            localOffset == UINT32_MAX || findExtraField(zip, c, extraZip64).second >= 0)
            bad("entry " + name +
                " uses ZIP64 (an entry of 4 GiB or more), which the extractor does not read");
        if (f.diskStart != 0) bad("the archive spans several disks");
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
        // The result may differ from raw, the bytes in the archive. The comparison with the local
        // header below therefore uses raw, not e.name.
        e.name = storedName(zip, c, raw, codePage, names, e.shownName, e.utf8Name, unmarkedUtf8);
        try {
            checkEntryName(e.name, e.shownName);
        } catch (const BuildError& error) {
            // Thrown again through bad, so that the message says it is the archive that cannot be
            // used.
            bad(error.what());
        }

        uint64_t local = uint64_t(base) + localOffset;
        ByteReader localReader{zip, local};
        LocalRecord l = takeLocalRecord(localReader);
        if (local + localHeaderSize > centralStart || l.signature != sigLocalHeader)
            bad("the local header of entry " + name + " is missing");
        // The lengths are compared first, so that the text taken from the local header has the
        // length of raw.
        if (l.fields.nameLength != f.nameLength || takeText(localReader, f.nameLength) != raw)
            bad("the local header of entry " + name + " does not match the central directory");
        // dataAt comes from the local header's own name and extra lengths, which can differ from
        // the central header's, so the limit is checked with it.
        if (l.dataAt + compressedSize > centralStart)
            bad("the data of entry " + name + " runs into the central directory");
        if (l.fields.method != e.method)
            bad("the local header of entry " + name + " disagrees with the central directory");
        // Without a data descriptor the local header states the sizes and CRC
        // too; the two must agree (a size of all ones points to a ZIP64
        // field, which the central header then holds in its plain field).
        auto agrees = [](uint32_t inLocal, uint32_t inCentral) {
            return inLocal == inCentral || inLocal == UINT32_MAX;
        };
        // With a descriptor the local header may hold zeros in these fields, so they are not
        // compared and the central directory's values stand.
        if (!(l.fields.bitFlags & entryFlagDescriptor) &&
            (l.fields.crc32 != f.crc32 || !agrees(l.fields.compressedSize, compressedSize) ||
             !agrees(l.fields.uncompressedSize, f.uncompressedSize)))
            bad("the sizes or CRC of entry " + name +
                " in the central directory disagree with its local header");
        // An encrypted entry written with a data descriptor is checked against
        // its time rather than its CRC: it keeps the descriptor.
        e.bitFlags = bitFlags & entryFlagEncrypted;
        // The method's own option bits (LZMA's end marker, say) for its decoder.
        if (otherMethod) e.bitFlags = bitFlags & entryFlagsMethodOptions;
        // Comes after the two assignments above, which replace the flags rather than add to them.
        // An entry of another method cannot get here encrypted, so its option bits are not mixed
        // with these.
        if ((bitFlags & entryFlagEncrypted) && (bitFlags & entryFlagDescriptor))
            e.bitFlags |= entryFlagDescriptor;
        // The encryption header is counted in the compressed size, so even an encrypted empty file
        // has at least that many bytes.
        if ((bitFlags & entryFlagEncrypted) && compressedSize < encryptionHeaderSize)
            bad("entry " + name + " is encrypted but shorter than its encryption header");
        byOffset.push_back({local, l.dataAt, l.dataAt + compressedSize, std::move(e)});
        p = c.end;
    }
    // The entry count and the directory's size are stated separately. Too low a count leaves p
    // short of the end record, and headers would be passed over silently without this check.
    if (p != endRecord) bad("the central directory does not end at the end record");
    if (!unmarkedUtf8.empty() && names.warn) {
        size_t others = unmarkedUtf8.size() - 1;
        names.warn("the name of entry " + quoted(unmarkedUtf8[0]) +
                   (others ? " (and " + std::to_string(others) + " more)" : "") +
                   " reads as UTF-8 but is not marked so; it is kept as its bytes, which code "
                   "page " +
                   std::to_string(names.shownCodePage) + " shows as " +
                   quoted(fromCodePage(unmarkedUtf8[0], names.shownCodePage)) +
                   ". --input-names utf8 takes such names as UTF-8, --input-names cp437 as DOS "
                   "names, --input-names raw keeps their bytes without this warning");
    }
    // Once sorted, comparing neighbours is enough: if every entry starts at or after the end of
    // the one before it, no two can overlap. It also means that the entries are returned in the
    // order of their local headers, not in that of the central directory.
    std::stable_sort(byOffset.begin(), byOffset.end(),
                     [](const Placed& a, const Placed& b) { return a.local < b.local; });
    // Each entry's header and data apart from every other's: entries that
    // share bytes would make one archive of little data hold any amount.
    for (size_t i = 1; i < byOffset.size(); i++) {
        const Placed &before = byOffset[i - 1], &after = byOffset[i];
        if (after.local == before.local)
            bad("entries " + quoted(before.entry.shownName) + " and " +
                quoted(after.entry.shownName) + " share one local header");
        if (after.local < before.end)
            bad("the data of entry " + quoted(before.entry.shownName) + " overlaps entry " +
                quoted(after.entry.shownName));
    }
    // The data is taken only now, so that no byte is copied twice.
    for (Placed& placed : byOffset) {
        if (file)
            placed.entry.spilled = {file, placed.dataAt, placed.end - placed.dataAt};
        else
            placed.entry.data.assign(zip.begin() + placed.dataAt, zip.begin() + placed.end);
        out.entries.push_back(std::move(placed.entry));
    }
    return out;
}

} // namespace

// Without a file the entries' data is copied, so it does not depend on zip after the return.
ZipContents readZip(ByteView zip, unsigned codePage, bool recompress, const ZipNameOptions& names) {
    return readZipIn(zip, codePage, recompress, names, nullptr);
}

ZipContents readZipFile(const std::string& path, unsigned codePage, bool recompress,
                        const ZipNameOptions& names) {
    // Shared by the returned entries, which read their data from it later: the file must keep its
    // contents until they have been used.
    auto file = std::make_shared<SpillFile>();
    file->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (file->fd < 0 || fstat(file->fd, &st) != 0)
        throw BuildError("cannot open " + path + ": " + std::strerror(errno));
    file->size = uint64_t(st.st_size);
    // mmap refuses a length of zero. The empty view ends in the usual message about the missing
    // end record.
    if (file->size == 0) return readZipIn({}, codePage, recompress, names, file);
    void* mapped = mmap(nullptr, file->size, PROT_READ, MAP_PRIVATE, file->fd, 0);
    if (mapped == MAP_FAILED) throw BuildError("cannot read " + path + ": " + std::strerror(errno));
    // Unmaps on every way out, including a throw from readZipIn. The entries can outlive the
    // mapping because they hold offsets into the file, not pointers into memory.
    struct Unmapper {
        void* at;
        size_t size;
        ~Unmapper() { munmap(at, size); }
    } unmapper{mapped, file->size};
    return readZipIn(ByteView(static_cast<const uint8_t*>(mapped), file->size), codePage,
                     recompress, names, file);
}

namespace {

constexpr uint16_t versionDeflate = 20; // deflate, folders, traditional encryption
constexpr uint16_t versionStored = 10;

// Encryption and folders call for 20 even when the data is stored; a plain stored file gets 10.
uint16_t versionNeeded(const ArchiveEntry& e) {
    return e.method == methodDeflated || (e.bitFlags & entryFlagEncrypted) || isFolderEntry(e)
               ? versionDeflate
               : versionStored;
}

// The fields local and central headers share, from the version needed on.
void putCommonFields(ByteWriter& w, const ArchiveEntry& e) {
    putU16(w, versionNeeded(e));
    putU16(w, e.bitFlags | (e.utf8Name ? entryFlagUtf8 : 0));
    putU16(w, e.method);
    putU16(w, e.modTime);
    putU16(w, e.modDate);
    putU32(w, e.crc32);
    putU32(w, uint32_t(dataSize(e)));
    putU32(w, e.uncompressedSize);
    putU16(w, uint16_t(e.name.size()));
    putU16(w, 0); // no extra field
}

// The name counts twice, once for each header. A stored entry "a.txt" with 10 bytes of data and no
// descriptor takes 30 + 5 + 10 + 46 + 5 = 96 bytes; zipSize adds 22 for the end record, giving 118
// without a comment. A change to what emitZip writes has to be made here too.
uint64_t entryBytes(const ArchiveEntry& e) {
    return localHeaderSize + e.name.size() + dataSize(e) +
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

// Sends the archive to sink from front to back, so it never has to be in memory whole. When data
// is given, it must itself deliver exactly dataSize(e) bytes to the same output, because that
// number is added to the offsets unchecked. base is the number of bytes standing before the
// archive in the built file. endRecord must not be null and receives a position counted from the
// archive's start, without base.
void emitZip(const std::vector<ArchiveEntry>& entries, const std::string& comment, uint32_t base,
             const PieceSink& sink, uint32_t* endRecord,
             const std::function<void(const ArchiveEntry&)>& data) {
    uint64_t size = zipSize(entries, comment);
    if (entries.size() > maxEntries) throw BuildError("more than 65534 entries need ZIP64");
    if (comment.size() > 0xFFFF) throw BuildError("the archive comment is too long");
    // The sum is made in 64 bits and cannot wrap. Passing this check is what lets the positions
    // and sizes below be cast to 32 bits.
    if (base + size > UINT32_MAX) throw BuildError("the built file would exceed 4 GiB");
    // Records collect here and go to the sink before each entry's data.
    Bytes records;
    ByteWriter w = appendingTo(records);
    uint64_t written = 0;
    // The writer's position goes back to zero together with the cleared buffer, so written + w.at
    // is at any time the distance from the archive's start. The sink must be done with the view
    // when it returns.
    auto flush = [&] {
        sink(records);
        written += records.size();
        records.clear();
        w.at = 0;
    };
    std::vector<uint32_t> offsets;
    for (const ArchiveEntry& e : entries) {
        if (e.name.size() > 0xFFFF) throw BuildError("a name is too long");
        // Taken before the signature is written. A descriptor of the entry before may still be
        // waiting in records, hence w.at. With base 100 and a first entry of a 1-byte name and 5
        // bytes of data, the second offset is 100 + 31 + 5 = 136, or 152 with a descriptor of 16
        // bytes.
        offsets.push_back(base + uint32_t(written + w.at));
        putU32(w, sigLocalHeader);
        putCommonFields(w, e);
        putText(w, e.name);
        // The header must reach the sink before the data, which does not pass through records.
        flush();
        if (data) {
            data(e);
        } else if (e.spilled.file) {
            readSpill(e.spilled, sink);
        } else {
            sink(e.data);
        }
        written += dataSize(e);
        if (e.bitFlags & entryFlagDescriptor) {
            putU32(w, sigDataDescriptor);
            putU32(w, e.crc32);
            putU32(w, uint32_t(dataSize(e)));
            putU32(w, e.uncompressedSize);
        }
    }
    uint32_t centralStart = uint32_t(written + w.at);
    // Follows the order of the local headers, so offsets[i] belongs to entries[i].
    for (size_t i = 0; i < entries.size(); i++) {
        const ArchiveEntry& e = entries[i];
        putU32(w, sigCentralHeader);
        putU16(w, e.versionMadeBy);
        putCommonFields(w, e);
        putU16(w, 0); // comment
        putU16(w, 0); // disk
        putU16(w, 0); // internal attributes
        putU32(w, e.externalAttributes);
        putU32(w, offsets[i]);
        putText(w, e.name);
    }
    *endRecord = uint32_t(written + w.at);
    putU32(w, sigEndRecord);
    putU16(w, 0); // this disk
    putU16(w, 0); // the central directory's disk
    putU16(w, uint16_t(entries.size()));
    putU16(w, uint16_t(entries.size()));
    putU32(w, *endRecord - centralStart);
    // This offset includes base, unlike endRecord, so it holds from the start of the built file;
    // readZipIn then finds a base of 0 there.
    putU32(w, base + centralStart);
    putU16(w, uint16_t(comment.size()));
    putText(w, comment);
    flush();
}

// The whole archive in memory; zipSize gives the exact room, so the pieces are appended without
// the buffer growing.
Bytes writeZip(const std::vector<ArchiveEntry>& entries, const std::string& comment, uint32_t base,
               uint32_t* endRecord) {
    Bytes out;
    out.reserve(zipSize(entries, comment));
    emitZip(
        entries, comment, base,
        [&](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); }, endRecord);
    return out;
}
