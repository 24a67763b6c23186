#include "builder/span/span.h"

#include "builder/output/replace.h"
#include "builder/span/external_tools.h"
#include "builder/output/pe_image.h"
#include "builder/output/self_extractor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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

// One of the set's files, made piece by piece, with its PE checksum if it
// carries one.
void writeDiskFile(const std::string& path, const SpannedSet& set, const DiskFile& file) {
    PeChecksumSum checksum;
    auto produce = [&](const PieceSink& sink) {
        emitDiskFile(set, file, [&](ByteView piece) {
            if (file.checksumAt) addToPeChecksum(checksum, piece);
            sink(piece);
        });
    };
    auto finish = [&](int fd) {
        if (!file.checksumAt) return;
        uint8_t field[4];
        uint32_t value = finishPeChecksum(checksum);
        for (int i = 0; i < 4; i++)
            field[i] = uint8_t(value >> (8 * i));
        if (pwrite(fd, field, 4, off_t(file.checksumAt)) != 4)
            throw BuildError("cannot write " + path + ": " + std::strerror(errno));
    };
    writeFileReplacing(path, produce, finish);
}

} // namespace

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
    if (!makeTemporaryFolder(pattern))
        throw BuildError("cannot create a folder in " + target.string() + ": " +
                         std::strerror(errno));
    fs::path temp = pattern;
    try {
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        std::vector<std::string> made;
        for (unsigned n = 1; n <= set.disks.size(); n++) {
            std::string folder = "disk" + std::to_string(n);
            noteInTemporaryFolder(folder);
            fs::create_directory(temp / folder);
            for (const DiskFile& f : set.disks[n - 1]) {
                noteInTemporaryFolder(folder + "/" + f.name);
                writeDiskFile((temp / folder / f.name).string(), set, f);
            }
            made.push_back(folder);
            if (span.diskImages) {
                noteInTemporaryFolder(folder + ".img");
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
        forgetTemporaryFolder();
    } catch (const std::exception& e) {
        fs::remove_all(temp, ignored);
        forgetTemporaryFolder();
        if (dynamic_cast<const BuildError*>(&e)) throw;
        throw BuildError(std::string("cannot write the set: ") + e.what());
    }
}

unsigned buildSpannedSet(const std::string& output, ByteView stub,
                         const std::vector<ArchiveEntry>& entries, const std::string& comment,
                         const BuildOptions& options, const SpanOptions& span) {
    std::string exeName = fs::path(output).filename().string();
    SpannedSet set =
        planSpannedSet(stub, archiveOfEntries(entries, comment), options, span, exeName);
    writeSpannedSet(output, set, span);
    return unsigned(set.disks.size());
}
