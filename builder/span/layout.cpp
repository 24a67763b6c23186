#include "builder/span/layout.h"

#include "builder/output/pe_image.h"
#include "builder/span/span.h"
#include "builder/input/zip_archive.h"
#include "format/parameter_block.h"
#include "format/zip_records.h"

#include <algorithm>

namespace {

constexpr uint8_t spanningSignature[4] = {'P', 'K', 7, 8};

Bytes archiveBytes(const SetArchive& archive, uint64_t at, uint64_t size) {
    Bytes bytes;
    readArchive(archive, at, std::min(size, archive.size - std::min(at, archive.size)),
                [&](ByteView piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
    return bytes;
}

// The layout, read from the archive's end: the end record and the central
// directory, which are kept in tail (from centralStart on).
ZipLayout parseZip(const SetArchive& archive, Bytes* tail) {
    uint64_t searched = std::min<uint64_t>(archive.size, endRecordSize + 0xFFFF);
    Bytes last = archiveBytes(archive, archive.size - searched, searched);
    int64_t end = findEndRecord(last);
    if (end < 0) throw BuildError("the archive has no end record");
    ByteReader endReader{last, uint64_t(end)};
    EndRecord endRecord = takeEndRecord(endReader);
    uint64_t lastAt = archive.size - searched;
    ZipLayout z;
    z.endRecord = uint32_t(lastAt + endRecord.at);
    z.end = uint32_t(lastAt + endRecord.end);
    z.centralStart = endRecord.fields.centralOffset;
    z.start = z.centralStart;
    if (z.centralStart > z.endRecord) throw BuildError("unexpected end of data");
    *tail = archiveBytes(archive, z.centralStart, z.end - z.centralStart);
    uint32_t at = z.centralStart;
    for (uint16_t n = endRecord.fields.entries; n > 0; n--) {
        ByteReader r{*tail, at - z.centralStart};
        CentralRecord c = takeCentralRecord(r);
        checkNotOverrun(r);
        uint32_t next = uint32_t(z.centralStart + c.end);
        ZipEntryInfo e{c.fields.localHeaderOffset, at, next, c.fields.bitFlags,
                       c.fields.compressedSize};
        z.totalUncompressed += c.fields.uncompressedSize;
        z.start = std::min(z.start, e.localHeader);
        z.entries.push_back(e);
        at = next;
    }
    return z;
}

// The stub with its payload section up to the archive (the text header), the
// parameter block sealed; the file goes on with the first part (with .EXE
// parts) and the section's padding, and under flagCrcAfterHeaders its PE
// checksum is made over the whole file as it is written.
DiskFile firstDiskExe(ByteView stub, const Bytes& text, uint32_t firstPartSize, uint32_t flags,
                      uint32_t totalUncompressed, uint32_t* archiveOffset) {
    PeLayout pe = readPeLayout(stub);
    uint32_t blockAt = findParameterBlock(stub);
    DiskFile file;
    Bytes& image = file.bytes;
    image.assign(stub.begin(), stub.end());
    uint64_t payloadSize = text.size() + firstPartSize;
    if (payloadSize > UINT32_MAX) throw BuildError("the built file would exceed 4 GiB");
    ParameterValues values{};
    values.archiveOffset = uint32_t(image.size());
    if (payloadSize > 0) {
        PayloadPlacement placement = addPayloadSection(image, uint32_t(payloadSize));
        values.archiveOffset = placement.fileOffset + uint32_t(text.size());
        values.textHeaderOffset = text.empty() ? 0 : placement.fileOffset;
        image.insert(image.end(), text.begin(), text.end());
        file.zeros = uint64_t(placement.rawSize) - payloadSize;
    }
    // The end record lies on the last disk, never in this file: not probed.
    values.endOfCentralOffset = 0;
    values.totalUncompressed = totalUncompressed;
    values.flags = flags;
    values.expectedEntryPoint = pe.entryPoint;
    // The stub's headers stand in the file where they stand in the stub.
    sealStub(image, blockAt, values, stubCrcStart(stub, values.flags));
    if (values.flags & flagCrcAfterHeaders) {
        file.checksumAt = peChecksumOffset(stub);
        writeU32(image, file.checksumAt, 0);
    }
    *archiveOffset = values.archiveOffset;
    return file;
}

std::string partName(const std::string& exeName, bool partsExe) {
    if (partsExe) return exeName;
    size_t dot = exeName.rfind('.');
    return (dot == std::string::npos ? exeName : exeName.substr(0, dot)) + ".ZIP";
}

} // namespace

// The stream position of an offset of the input archive.
uint32_t streamAt(const ZipLayout& z, uint64_t inputOffset) {
    return uint32_t(sizeof spanningSignature + inputOffset - z.start);
}

SetArchive archiveInMemory(ByteView zip) {
    SetArchive archive;
    archive.pieces.push_back({{}, zip, {}});
    archive.starts.push_back(0);
    archive.size = zip.size();
    return archive;
}

SetArchive archiveOfEntries(const std::vector<ArchiveEntry>& entries, const std::string& comment) {
    SetArchive archive;
    auto add = [&](ArchivePiece piece, uint64_t size) {
        archive.starts.push_back(archive.size);
        archive.pieces.push_back(std::move(piece));
        archive.size += size;
    };
    auto records = [&](ByteView piece) {
        add({Bytes(piece.begin(), piece.end()), {}, {}}, piece.size());
    };
    auto data = [&](const ArchiveEntry& e) { add({{}, e.data, e.spilled}, dataSize(e)); };
    uint32_t endRecord = 0;
    emitZip(entries, comment, 0, records, &endRecord, data);
    return archive;
}

void readArchive(const SetArchive& archive, uint64_t at, uint64_t size, const PieceSink& sink) {
    size_t i = size_t(std::upper_bound(archive.starts.begin(), archive.starts.end(), at) -
                      archive.starts.begin());
    for (i = i > 0 ? i - 1 : 0; size > 0 && i < archive.pieces.size(); i++) {
        const ArchivePiece& p = archive.pieces[i];
        uint64_t from = at - archive.starts[i];
        uint64_t pieceEnd = i + 1 < archive.pieces.size() ? archive.starts[i + 1] : archive.size;
        uint64_t count = std::min(size, pieceEnd - at);
        if (p.spilled.file)
            readSpill({p.spilled.file, p.spilled.at + from, count}, sink);
        else if (count > 0)
            sink((p.bytes.empty() ? p.view : ByteView(p.bytes))
                     .subspan(size_t(from), size_t(count)));
        at += count;
        size -= count;
    }
}

SetStream setStream(SetArchive archive) {
    SetStream s;
    s.archive = std::move(archive);
    s.layout = parseZip(s.archive, &s.tail);
    const ZipLayout& z = s.layout;
    if (z.totalUncompressed > UINT32_MAX)
        throw BuildError("the entries hold more than 4 GiB uncompressed");
    if (uint64_t(z.end - z.start) + sizeof spanningSignature > UINT32_MAX)
        throw BuildError("the set would hold more than 4 GiB");
    s.size = uint32_t(sizeof spanningSignature + z.end - z.start);
    s.tailAt = streamAt(z, z.centralStart);
    s.records.push_back({0, uint32_t(sizeof spanningSignature)});
    for (const ZipEntryInfo& e : z.entries) {
        uint32_t local = streamAt(z, e.localHeader);
        Bytes header = archiveBytes(s.archive, e.localHeader, localHeaderSize);
        ByteReader r{header, 0};
        LocalRecord l = takeLocalRecord(r);
        checkNotOverrun(r);
        uint32_t data = uint32_t(local + l.dataAt);
        s.records.push_back({local, data});
        if (e.bitFlags & entryFlagDescriptor)
            s.records.push_back(
                {data + e.compressedSize, data + e.compressedSize + uint32_t(dataDescriptorSize)});
        uint32_t central = streamAt(z, e.centralHeader);
        s.records.push_back({central, central + (e.centralEnd - e.centralHeader)});
    }
    s.endRecord = streamAt(z, z.endRecord);
    s.records.push_back({s.endRecord, s.size});
    std::sort(s.records.begin(), s.records.end());
    return s;
}

void readStream(const SetStream& s, uint32_t from, uint32_t to, const PieceSink& sink) {
    uint32_t signatureEnd = sizeof spanningSignature;
    if (from < signatureEnd)
        sink(ByteView(spanningSignature).subspan(from, std::min(to, signatureEnd) - from));
    uint32_t bodyFrom = std::max(from, signatureEnd), bodyTo = std::min(to, s.tailAt);
    if (bodyFrom < bodyTo)
        readArchive(s.archive, s.layout.start + (bodyFrom - signatureEnd), bodyTo - bodyFrom, sink);
    uint32_t tailFrom = std::max(from, s.tailAt);
    if (tailFrom < to) sink(ByteView(s.tail).subspan(tailFrom - s.tailAt, to - tailFrom));
}

ExeLayout exeLayout(ByteView stub, const Bytes& text) {
    PeLayout pe = readPeLayout(stub);
    ExeLayout e{};
    e.fileAlignment = pe.fileAlignment;
    e.payloadOffset = uint32_t(alignUp(stub.size(), pe.fileAlignment));
    e.archiveOffset = e.payloadOffset + uint32_t(text.size());
    e.bareSize =
        text.empty() ? stub.size() : e.payloadOffset + alignUp(text.size(), e.fileAlignment);
    return e;
}

SpannedSet laySpannedSet(ByteView stub, SetStream stream, const BuildOptions& options,
                         bool partsExe, const std::string& exeName,
                         const std::vector<uint32_t>& cuts) {
    SpannedSet set;
    set.stream = std::move(stream);
    SetStream& s = set.stream;
    Bytes text = makeTextHeader(options.text);
    for (size_t i = 0; i < cuts.size(); i++)
        if (cuts[i] == 0 || cuts[i] >= s.size || (i > 0 && cuts[i] <= cuts[i - 1]))
            throw BuildError("the part ends of a set must rise inside the archive");
    if (cuts.size() + 1 > mostDisks) throw BuildError("a set has at most 999 disks");
    ExeLayout exe = exeLayout(stub, text);
    uint32_t firstEnd = cuts.empty() ? s.size : cuts[0];
    if (partsExe && !cuts.empty() && (text.size() + firstEnd) % exe.fileAlignment != 0)
        throw BuildError("with .EXE parts the first part must end disk 1's file at a multiple of " +
                         std::to_string(exe.fileAlignment) + " bytes");

    // Disk numbers (from 0) and offsets from the start of each disk's file:
    // with .EXE parts, disk 1's file begins with the self-extractor.
    auto diskOf = [&](uint32_t at) {
        return uint16_t(std::upper_bound(cuts.begin(), cuts.end(), at) - cuts.begin());
    };
    auto offsetOnDisk = [&](uint32_t at) {
        uint16_t disk = diskOf(at);
        return disk == 0 ? at + (partsExe ? exe.archiveOffset : 0) : at - cuts[disk - 1];
    };
    // The central directory and the end record are rewritten in the tail.
    const ZipLayout& z = s.layout;
    uint16_t entriesOnLast = 0, lastDisk = uint16_t(cuts.size());
    for (const ZipEntryInfo& e : z.entries) {
        uint32_t local = streamAt(z, e.localHeader), central = streamAt(z, e.centralHeader);
        writeU16(s.tail, central - s.tailAt + chDiskStart, diskOf(local));
        writeU32(s.tail, central - s.tailAt + chLocalHeaderOffset, offsetOnDisk(local));
        if (diskOf(central) == lastDisk) entriesOnLast++;
    }
    uint32_t centralStart = streamAt(z, z.centralStart);
    uint32_t endRecord = s.endRecord - s.tailAt;
    writeU16(s.tail, endRecord + erDisk, lastDisk);
    writeU16(s.tail, endRecord + erCentralDisk, diskOf(centralStart));
    writeU16(s.tail, endRecord + erEntriesHere, entriesOnLast);
    writeU32(s.tail, endRecord + erCentralOffset, offsetOnDisk(centralStart));

    set.cuts = cuts;
    uint32_t flags =
        (options.flags & ~flagPartsNamedExe) | flagMultiDisk | (partsExe ? flagPartsNamedExe : 0);
    DiskFile exeFile = firstDiskExe(stub, text, partsExe ? firstEnd : 0, flags,
                                    uint32_t(z.totalUncompressed), &set.archiveOffset);
    exeFile.name = exeName;
    if (partsExe) exeFile.to = firstEnd;
    set.disks.push_back({std::move(exeFile)});
    if (!partsExe) set.disks[0].push_back({partName(exeName, false), {}, 0, firstEnd});
    for (size_t i = 0; i < cuts.size(); i++) {
        uint32_t end = i + 1 < cuts.size() ? cuts[i + 1] : s.size;
        set.disks.push_back({{partName(exeName, partsExe), {}, cuts[i], end}});
    }
    return set;
}

void emitDiskFile(const SpannedSet& set, const DiskFile& file, const PieceSink& sink) {
    if (!file.bytes.empty()) sink(file.bytes);
    readStream(set.stream, file.from, file.to, sink);
    Bytes zeros(size_t(std::min<uint64_t>(file.zeros, pieceSize)), 0);
    for (uint64_t left = file.zeros; left > 0;) {
        size_t count = size_t(std::min<uint64_t>(left, zeros.size()));
        sink(ByteView(zeros).first(count));
        left -= count;
    }
}

SpannedSet makeSpannedSet(ByteView stub, ByteView zip, const BuildOptions& options, bool partsExe,
                          const std::string& exeName, const std::vector<uint32_t>& cuts) {
    SpannedSet set =
        laySpannedSet(stub, setStream(archiveInMemory(zip)), options, partsExe, exeName, cuts);
    for (std::vector<DiskFile>& disk : set.disks)
        for (DiskFile& file : disk) {
            Bytes whole;
            emitDiskFile(set, file, [&](ByteView piece) {
                whole.insert(whole.end(), piece.begin(), piece.end());
            });
            if (file.checksumAt) writePeChecksum(whole, peChecksum(whole));
            file = {file.name, std::move(whole)};
        }
    return set;
}
