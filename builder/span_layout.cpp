#include "builder/span_layout.h"

#include "builder/pe_image.h"
#include "builder/span.h"
#include "builder/zip_archive.h"
#include "format/parameter_block.h"
#include "format/zip_records.h"

#include <algorithm>

namespace {

constexpr uint8_t spanningSignature[4] = {'P', 'K', 7, 8};

ZipLayout parseZip(ByteView zip) {
    int64_t end = findEndRecord(zip);
    if (end < 0) throw BuildError("the archive has no end record");
    ByteReader endReader{zip, uint64_t(end)};
    EndRecord endRecord = takeEndRecord(endReader);
    ZipLayout z;
    z.endRecord = uint32_t(endRecord.at);
    z.end = uint32_t(endRecord.end);
    z.centralStart = endRecord.fields.centralOffset;
    z.start = z.centralStart;
    uint32_t at = z.centralStart;
    for (uint16_t n = endRecord.fields.entries; n > 0; n--) {
        ByteReader r{zip, at};
        CentralRecord c = takeCentralRecord(r);
        checkNotOverrun(r);
        ZipEntryInfo e{c.fields.localHeaderOffset, at, uint32_t(c.end), c.fields.bitFlags,
                       c.fields.compressedSize};
        z.totalUncompressed += c.fields.uncompressedSize;
        z.start = std::min(z.start, e.localHeader);
        z.entries.push_back(e);
        at = uint32_t(c.end);
    }
    return z;
}

// The stub with its payload section (the text header, then with .EXE parts
// the first part), the parameter block sealed.
Bytes firstDiskExe(ByteView stub, const Bytes& text, ByteView firstPart, uint32_t flags,
                   uint32_t totalUncompressed, uint32_t* archiveOffset) {
    PeLayout pe = readPeLayout(stub);
    uint32_t blockAt = findParameterBlock(stub);
    Bytes image(stub.begin(), stub.end());
    uint64_t payloadSize = text.size() + firstPart.size();
    if (payloadSize > UINT32_MAX) throw BuildError("the built file would exceed 4 GiB");
    ParameterValues values{};
    values.archiveOffset = uint32_t(image.size());
    if (payloadSize > 0) {
        PayloadPlacement placement = addPayloadSection(image, uint32_t(payloadSize));
        values.archiveOffset = placement.fileOffset + uint32_t(text.size());
        values.textHeaderOffset = text.empty() ? 0 : placement.fileOffset;
        image.insert(image.end(), text.begin(), text.end());
        image.insert(image.end(), firstPart.begin(), firstPart.end());
        image.resize(uint64_t(placement.fileOffset) + placement.rawSize, 0);
    }
    // The end record lies on the last disk, never in this file: not probed.
    values.endOfCentralOffset = 0;
    values.totalUncompressed = totalUncompressed;
    values.flags = flags;
    values.expectedEntryPoint = pe.entryPoint;
    sealSelfExtractor(image, blockAt, values);
    *archiveOffset = values.archiveOffset;
    return image;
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

SetStream setStream(ByteView zip) {
    SetStream s;
    s.layout = parseZip(zip);
    const ZipLayout& z = s.layout;
    if (z.totalUncompressed > UINT32_MAX)
        throw BuildError("the entries hold more than 4 GiB uncompressed");
    if (uint64_t(z.end - z.start) + sizeof spanningSignature > UINT32_MAX)
        throw BuildError("the set would hold more than 4 GiB");
    s.bytes.assign(std::begin(spanningSignature), std::end(spanningSignature));
    s.bytes.insert(s.bytes.end(), zip.begin() + z.start, zip.begin() + z.end);
    s.records.push_back({0, uint32_t(sizeof spanningSignature)});
    for (const ZipEntryInfo& e : z.entries) {
        uint32_t local = streamAt(z, e.localHeader);
        ByteReader r{s.bytes, local};
        LocalRecord l = takeLocalRecord(r);
        checkNotOverrun(r);
        uint32_t data = uint32_t(l.dataAt);
        s.records.push_back({local, data});
        if (e.bitFlags & entryFlagDescriptor)
            s.records.push_back(
                {data + e.compressedSize, data + e.compressedSize + uint32_t(dataDescriptorSize)});
        uint32_t central = streamAt(z, e.centralHeader);
        s.records.push_back({central, central + (e.centralEnd - e.centralHeader)});
    }
    s.endRecord = streamAt(z, z.endRecord);
    s.records.push_back({s.endRecord, uint32_t(s.bytes.size())});
    std::sort(s.records.begin(), s.records.end());
    return s;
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

SpannedSet makeSpannedSet(ByteView stub, ByteView zip, const BuildOptions& options, bool partsExe,
                          const std::string& exeName, const std::vector<uint32_t>& cuts) {
    SetStream s = setStream(zip);
    Bytes text = makeTextHeader(options.text);
    for (size_t i = 0; i < cuts.size(); i++)
        if (cuts[i] == 0 || cuts[i] >= s.bytes.size() || (i > 0 && cuts[i] <= cuts[i - 1]))
            throw BuildError("the part ends of a set must rise inside the archive");
    if (cuts.size() + 1 > mostDisks) throw BuildError("a set has at most 999 disks");
    ExeLayout exe = exeLayout(stub, text);
    uint32_t firstEnd = cuts.empty() ? uint32_t(s.bytes.size()) : cuts[0];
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
    const ZipLayout& z = s.layout;
    uint16_t entriesOnLast = 0, lastDisk = uint16_t(cuts.size());
    for (const ZipEntryInfo& e : z.entries) {
        uint32_t local = streamAt(z, e.localHeader), central = streamAt(z, e.centralHeader);
        writeU16(s.bytes, central + chDiskStart, diskOf(local));
        writeU32(s.bytes, central + chLocalHeaderOffset, offsetOnDisk(local));
        if (diskOf(central) == lastDisk) entriesOnLast++;
    }
    uint32_t centralStart = streamAt(z, z.centralStart);
    writeU16(s.bytes, s.endRecord + erDisk, lastDisk);
    writeU16(s.bytes, s.endRecord + erCentralDisk, diskOf(centralStart));
    writeU16(s.bytes, s.endRecord + erEntriesHere, entriesOnLast);
    writeU32(s.bytes, s.endRecord + erCentralOffset, offsetOnDisk(centralStart));

    SpannedSet set;
    set.cuts = cuts;
    uint32_t flags =
        (options.flags & ~flagPartsNamedExe) | flagMultiDisk | (partsExe ? flagPartsNamedExe : 0);
    ByteView first(s.bytes.data(), firstEnd);
    Bytes image = firstDiskExe(stub, text, partsExe ? first : ByteView{}, flags,
                               uint32_t(z.totalUncompressed), &set.archiveOffset);
    set.disks.push_back({{exeName, std::move(image)}});
    if (!partsExe)
        set.disks[0].push_back({partName(exeName, false), Bytes(first.begin(), first.end())});
    for (size_t i = 0; i < cuts.size(); i++) {
        uint32_t end = i + 1 < cuts.size() ? cuts[i + 1] : uint32_t(s.bytes.size());
        set.disks.push_back({{partName(exeName, partsExe),
                              Bytes(s.bytes.begin() + cuts[i], s.bytes.begin() + end)}});
    }
    return set;
}
