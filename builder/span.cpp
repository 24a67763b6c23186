#include "builder/span.h"

#include "builder/pe_image.h"
#include "builder/zip_archive.h"
#include "format/parameter_block.h"
#include "format/zip_records.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t sectorSize = 512;
constexpr unsigned mostDisks = 999; // "PKBACK# 999": a FAT label holds 11 characters
constexpr uint64_t largestDiskSize = uint64_t(4096) << 20;
constexpr uint8_t spanningSignature[4] = {'P', 'K', 7, 8};

// ---- FAT volumes ----

// The layout the formatter is told to make for a disk, so the room for files
// is known without it: the floppies' own layouts, else FAT12 up to about
// 16 MiB, FAT16 up to about 2 GiB, FAT32 above.
struct FatGeometry {
    uint64_t sectors;
    unsigned fatBits;
    unsigned sectorsPerCluster;
    unsigned rootEntries; // 0 on FAT32, whose root folder takes a cluster
    unsigned reservedSectors;
};

FatGeometry fatGeometry(uint64_t diskSize) {
    FatGeometry g{diskSize / sectorSize, 12, 1, 224, 1};
    struct Floppy {
        uint64_t kib;
        unsigned sectorsPerCluster, rootEntries;
    } floppies[] = {{360, 2, 112}, {720, 2, 112}, {1200, 1, 224}, {1440, 1, 224}, {2880, 2, 240}};
    for (const Floppy& f : floppies)
        if (diskSize == f.kib * 1024) {
            g.sectorsPerCluster = f.sectorsPerCluster;
            g.rootEntries = f.rootEntries;
            return g;
        }
    // Cluster counts stay well inside each FAT type's range, so the formatter
    // never refuses the type it is given.
    auto smallestCluster = [&](unsigned from, uint64_t most) {
        unsigned s = from;
        while (g.sectors / s >= most && s < 128)
            s *= 2;
        return s;
    };
    if (g.sectors / 8 < 4000) {
        g.sectorsPerCluster = smallestCluster(1, 4000);
    } else if (g.sectors / 64 < 65000) {
        g.fatBits = 16;
        g.rootEntries = 512;
        g.sectorsPerCluster = smallestCluster(1, 65000);
    } else {
        g.fatBits = 32;
        g.rootEntries = 0;
        g.reservedSectors = 32;
        g.sectorsPerCluster = smallestCluster(8, 0x0FFFFFF0);
    }
    return g;
}

uint64_t clusterBytes(const FatGeometry& g) {
    return uint64_t(g.sectorsPerCluster) * sectorSize;
}

// The clusters left for files. The FATs are counted as if every sector were
// a cluster, and a cluster's worth of sectors is kept for alignment, so the
// formatter always leaves at least this much.
uint64_t freeClusters(const FatGeometry& g) {
    uint64_t fatBytes = (g.sectors / g.sectorsPerCluster + 2) * g.fatBits / 8 + 1;
    uint64_t fatSectors = (fatBytes + sectorSize - 1) / sectorSize;
    uint64_t rootSectors = (uint64_t(g.rootEntries) * 32 + sectorSize - 1) / sectorSize;
    uint64_t used = g.reservedSectors + 2 * fatSectors + rootSectors + g.sectorsPerCluster - 1;
    if (used >= g.sectors) return 0;
    uint64_t clusters = (g.sectors - used) / g.sectorsPerCluster;
    if (g.rootEntries == 0) clusters = clusters > 0 ? clusters - 1 : 0;
    return clusters;
}

// ---- the stream of a set ----

// Where the records of an archive that writeZip wrote lie: the set keeps its
// bytes and only moves offsets, so this is all it needs to know of it.
struct ZipEntryInfo {
    uint32_t localHeader;   // offset in the archive
    uint32_t centralHeader; // offset in the archive
    uint16_t bitFlags;
    uint32_t compressedSize;
};

struct ZipLayout {
    uint32_t start = 0; // first local header (or the central directory when empty)
    uint32_t centralStart = 0;
    uint32_t endRecord = 0; // end of central directory record
    uint32_t end = 0;       // just after the end record's comment
    uint64_t totalUncompressed = 0;
    std::vector<ZipEntryInfo> entries; // central directory order
};

ZipLayout parseZip(ByteView zip) {
    int64_t end = findEndRecord(zip);
    if (end < 0) throw BuildError("the archive has no end record");
    ZipLayout z;
    z.endRecord = uint32_t(end);
    z.end = z.endRecord + endRecordSize + readU16(zip, z.endRecord + erCommentLength);
    z.centralStart = readU32(zip, z.endRecord + erCentralOffset);
    z.start = z.centralStart;
    uint32_t at = z.centralStart;
    for (uint16_t n = readU16(zip, z.endRecord + erEntries); n > 0; n--) {
        ZipEntryInfo e{readU32(zip, at + chLocalHeaderOffset), at, readU16(zip, at + chBitFlags),
                       readU32(zip, at + chCompressedSize)};
        z.totalUncompressed += readU32(zip, at + chUncompressedSize);
        z.start = std::min(z.start, e.localHeader);
        z.entries.push_back(e);
        at += centralHeaderSize + readU16(zip, at + chNameLength) +
              readU16(zip, at + chExtraLength) + readU16(zip, at + chCommentLength);
    }
    return z;
}

// The stream and the ranges in it that a part end must not cut.
struct SetStream {
    ZipLayout layout;
    Bytes bytes;
    std::vector<std::pair<uint32_t, uint32_t>> records; // [start, end), in order
    uint32_t endRecord = 0;                             // where the end record starts
};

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
        uint32_t data = local + 4 + localHeaderFixedSize + readU16(s.bytes, local + 26) +
                        readU16(s.bytes, local + 28);
        s.records.push_back({local, data});
        if (e.bitFlags & entryFlagDescriptor)
            s.records.push_back(
                {data + e.compressedSize, data + e.compressedSize + uint32_t(dataDescriptorSize)});
        uint32_t central = streamAt(z, e.centralHeader);
        s.records.push_back(
            {central, central + 4 + centralHeaderFixedSize + readU16(s.bytes, central + 28) +
                          readU16(s.bytes, central + 30) + readU16(s.bytes, central + 32)});
    }
    s.endRecord = streamAt(z, z.endRecord);
    s.records.push_back({s.endRecord, uint32_t(s.bytes.size())});
    std::sort(s.records.begin(), s.records.end());
    return s;
}

// Where the first part begins in disk 1's self-extractor, and how large that
// file is without a part in it.
struct ExeLayout {
    uint32_t fileAlignment;
    uint32_t payloadOffset; // where the payload section starts
    uint32_t archiveOffset; // the stream's first byte (with .EXE parts)
    uint64_t bareSize;      // the file with the text header only (with .ZIP parts)
};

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

// ---- the disk size ----

std::string sizeText(uint64_t bytes) {
    return std::to_string((bytes + 1023) / 1024) + "k";
}

// The cuts for disks of diskSize bytes, or nothing when they are too small.
std::optional<std::vector<uint32_t>> planCuts(const SetStream& s, const ExeLayout& exe,
                                              size_t textSize, bool partsExe, uint64_t diskSize) {
    if (diskSize < smallestDiskSize) return std::nullopt;
    uint64_t later = diskCapacity(diskSize, 0);
    uint64_t first = partsExe ? diskCapacity(diskSize, 0) : diskCapacity(diskSize, exe.bareSize);
    // With .EXE parts disk 1's file ends at the file alignment.
    auto aligned = [&](uint64_t cut) {
        return !partsExe || (textSize + cut) % exe.fileAlignment == 0;
    };
    auto alignDown = [&](uint64_t cut) {
        uint64_t end = (exe.payloadOffset + textSize + cut) / exe.fileAlignment * exe.fileAlignment;
        return end < exe.payloadOffset + textSize ? 0 : end - exe.payloadOffset - textSize;
    };
    if (partsExe) first = alignDown(first > exe.archiveOffset ? first - exe.archiveOffset : 0);
    std::vector<uint32_t> cuts;
    uint64_t at = 0, size = s.bytes.size();
    while (size - at > (cuts.empty() ? first : later)) {
        uint64_t cut = at + (cuts.empty() ? first : later);
        for (bool moved = true; moved;) {
            moved = false;
            if (cuts.empty() && !aligned(cut)) cut = alignDown(cut), moved = true;
            for (auto [start, end] : s.records)
                if (start < cut && cut < end) cut = start, moved = true;
        }
        if (cut <= at || cuts.size() + 1 >= mostDisks) return std::nullopt;
        cuts.push_back(uint32_t(cut));
        at = cut;
    }
    return cuts;
}

// The smallest disk size (in whole KiB) for which planCuts finds a set.
uint64_t smallestWorkingSize(const SetStream& s, const ExeLayout& exe, size_t textSize,
                             bool partsExe) {
    auto works = [&](uint64_t kib) {
        return planCuts(s, exe, textSize, partsExe, kib * 1024).has_value();
    };
    uint64_t low = smallestDiskSize / 1024, high = low;
    while (!works(high)) {
        if (high * 1024 >= largestDiskSize) throw BuildError("no disk size works for this archive");
        high = std::min(high * 2, largestDiskSize / 1024);
    }
    while (low < high) {
        uint64_t middle = (low + high) / 2;
        if (works(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return high;
}

// ---- running the FAT tools ----

std::string findTool(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    for (size_t from = 0; from <= path.size();) {
        size_t to = path.find(':', from);
        if (to == std::string::npos) to = path.size();
        fs::path candidate = fs::path(path.substr(from, to - from)) / name;
        if (to > from && access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return "";
}

void runTool(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw BuildError("cannot run " + argv[0] + ": " + std::strerror(failed));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const std::string& a : argv)
            line += (line.empty() ? "" : " ") + a;
        throw BuildError("the disk image could not be made: " + line + " failed");
    }
}

// A FAT image of diskSize bytes labelled for disk n, holding the disk's files.
void writeDiskImage(const fs::path& image, uint64_t diskSize, unsigned n, const fs::path& folder,
                    const std::vector<DiskFile>& files, const std::string& mkfs,
                    const std::string& mcopy) {
    { std::ofstream(image, std::ios::binary); }
    fs::resize_file(image, diskSize);
    FatGeometry g = fatGeometry(diskSize);
    char serial[9];
    std::snprintf(serial, sizeof serial, "%08X", 0x70C50000u + n);
    std::vector<std::string> format = {mkfs, "-a",
                                       "-F", std::to_string(g.fatBits),
                                       "-s", std::to_string(g.sectorsPerCluster),
                                       "-R", std::to_string(g.reservedSectors),
                                       "-f", "2",
                                       "-i", serial,
                                       "-n", diskLabel(n)};
    if (g.rootEntries) format.insert(format.end(), {"-r", std::to_string(g.rootEntries)});
    format.push_back(image.string());
    runTool(format);
    for (const DiskFile& f : files)
        runTool(
            {mcopy, "-Q", "-m", "-i", image.string(), (folder / f.name).string(), "::" + f.name});
}

} // namespace

uint64_t parseDiskSize(const std::string& text) {
    auto refuse = [&]() -> uint64_t {
        throw BuildError("--span wants a disk size like 1440k, 1.44m or 650m, not \"" + text +
                         "\"");
    };
    if (text == "1.44m" || text == "1.44M") return 1440 * 1024;
    if (text == "2.88m" || text == "2.88M") return 2880 * 1024;
    size_t digits = text.find_first_not_of("0123456789.");
    std::string number = text.substr(0, digits);
    std::string unit = digits == std::string::npos ? "" : text.substr(digits);
    if (number.empty() || number == "." || std::count(number.begin(), number.end(), '.') > 1 ||
        number.size() > 12)
        return refuse();
    double scale = 1;
    if (unit == "k" || unit == "K")
        scale = 1024;
    else if (unit == "m" || unit == "M")
        scale = 1024 * 1024;
    else if (!unit.empty())
        return refuse();
    double bytes = std::strtod(number.c_str(), nullptr) * scale;
    if (!(bytes >= 0) || bytes > double(largestDiskSize))
        throw BuildError("--span " + text + " is larger than a set's disks may be (4096m)");
    return uint64_t(bytes) / sectorSize * sectorSize;
}

const char spanUsageText[] =
    "  --span SIZE        a multi-disk set for disks of SIZE (1440k, 1.44m, 650m):\n"
    "                     OUT's folder gets disk1/, disk2/, ... to copy to disks\n"
    "                     labelled \"PKBACK# 001\", \"PKBACK# 002\", ...\n"
    "  --parts-exe        the parts are named like OUT (.EXE), not OUT's name with .ZIP\n"
    "  --disk-images      with --span: also disk1.img, disk2.img, ... FAT images of\n"
    "                     SIZE with their labels, to write to disks as they are\n";

bool takeSpanOption(const std::string& arg, const std::function<std::string()>& next,
                    const std::function<bool()>& flag, SpanOptions& span) {
    if (arg == "--span")
        span.diskSize = parseDiskSize(next());
    else if (arg == "--parts-exe")
        span.partsExe = flag();
    else if (arg == "--disk-images")
        span.diskImages = flag();
    else
        return false;
    return true;
}

void checkSpanOptions(const SpanOptions& span) {
    if (!span.diskSize && (span.partsExe || span.diskImages))
        throw BuildError("--parts-exe and --disk-images belong to a set: give --span SIZE too");
}

uint64_t diskCapacity(uint64_t diskSize, uint64_t otherFile) {
    FatGeometry g = fatGeometry(diskSize);
    uint64_t cluster = clusterBytes(g);
    uint64_t clusters = freeClusters(g), taken = (otherFile + cluster - 1) / cluster;
    return clusters > taken ? (clusters - taken) * cluster : 0;
}

std::string diskLabel(unsigned n) {
    char label[16];
    std::snprintf(label, sizeof label, "PKBACK# %03u", n);
    return label;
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
        writeU16(s.bytes, central + 34, diskOf(local));
        writeU32(s.bytes, central + 42, offsetOnDisk(local));
        if (diskOf(central) == lastDisk) entriesOnLast++;
    }
    uint32_t centralStart = streamAt(z, z.centralStart);
    writeU16(s.bytes, s.endRecord + 4, lastDisk);
    writeU16(s.bytes, s.endRecord + 6, diskOf(centralStart));
    writeU16(s.bytes, s.endRecord + 8, entriesOnLast);
    writeU32(s.bytes, s.endRecord + 16, offsetOnDisk(centralStart));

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

SpannedSet planSpannedSet(ByteView stub, ByteView zip, const BuildOptions& options,
                          const SpanOptions& span, const std::string& exeName) {
    SetStream s = setStream(zip);
    Bytes text = makeTextHeader(options.text);
    ExeLayout exe = exeLayout(stub, text);
    auto cuts = planCuts(s, exe, text.size(), span.partsExe, span.diskSize);
    if (!cuts) {
        uint64_t smallest = smallestWorkingSize(s, exe, text.size(), span.partsExe);
        throw BuildError("disks of " + sizeText(span.diskSize) +
                         " are too small for this set (disk 1's self-extractor, the records "
                         "that a part end may not cut, at most 999 disks); the smallest size "
                         "that works is " +
                         std::to_string(smallest) + "k");
    }
    return makeSpannedSet(stub, zip, options, span.partsExe, exeName, *cuts);
}

void writeSpannedSet(const std::string& output, const SpannedSet& set, const SpanOptions& span) {
    std::string mkfs, mcopy;
    if (span.diskImages) {
        mkfs = findTool("mkfs.fat");
        mcopy = findTool("mcopy");
        if (mkfs.empty() || mcopy.empty())
            throw BuildError("--disk-images needs mkfs.fat (dosfstools) and mcopy (mtools)");
    }
    fs::path target = fs::absolute(output).parent_path();
    std::error_code ignored;
    fs::create_directories(target, ignored);
    std::string pattern = (target / ".tolvex-set-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw BuildError("cannot create a folder in " + target.string() + ": " +
                         std::strerror(errno));
    fs::path temp = pattern;
    try {
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        std::vector<std::string> made;
        for (unsigned n = 1; n <= set.disks.size(); n++) {
            std::string folder = "disk" + std::to_string(n);
            fs::create_directory(temp / folder);
            for (const DiskFile& f : set.disks[n - 1])
                writeFileReplacing((temp / folder / f.name).string(), f.bytes);
            made.push_back(folder);
            if (span.diskImages) {
                writeDiskImage(temp / (folder + ".img"), span.diskSize, n, temp / folder,
                               set.disks[n - 1], mkfs, mcopy);
                made.push_back(folder + ".img");
            }
        }
        for (const std::string& name : made) {
            fs::remove_all(target / name);
            fs::rename(temp / name, target / name);
        }
        fs::remove_all(temp);
    } catch (const std::exception& e) {
        fs::remove_all(temp, ignored);
        if (dynamic_cast<const BuildError*>(&e)) throw;
        throw BuildError(std::string("cannot write the set: ") + e.what());
    }
}

unsigned buildSpannedSet(const std::string& output, ByteView stub, ByteView zip,
                         const BuildOptions& options, const SpanOptions& span) {
    std::string exeName = fs::path(output).filename().string();
    SpannedSet set = planSpannedSet(stub, zip, options, span, exeName);
    writeSpannedSet(output, set, span);
    return unsigned(set.disks.size());
}
