#include "builder/cli/modes.h"

#include "builder/input/names.h"
#include "builder/input/read_file.h"
#include "builder/inspect/inspect.h"
#include "builder/output/self_extractor.h"
#include "format/parameter_block.h"

#include <filesystem>

namespace {

// A set's first disk with the set's other disks beside it (ROOT/disk1/NAME,
// ROOT/disk2/PART, ...): the bytes the stub reads as one stream, that is the
// self-extractor up to its archive and then every disk's part in turn, so
// that --test walks the whole set. Any other file comes back as it is.
// pastTheEnd receives what it means when the set's archive runs off the
// end: the disk after the last one found is missing, or that one is short.
Bytes withTheSetsOtherDisks(const std::string& path, Bytes file, std::string* pastTheEnd) {
    namespace fs = std::filesystem;
    uint32_t blockAt = 0;
    try {
        blockAt = findParameterBlock(file);
    } catch (const BuildError&) {
        return file;
    }
    uint32_t flags = readU32(file, blockAt + pbFlags);
    uint32_t archiveOffset = readU32(file, blockAt + pbArchiveOffset);
    fs::path disk = fs::path(path).parent_path();
    if (!(flags & flagMultiDisk) || disk.filename() != "disk1" || archiveOffset > file.size())
        return file;
    // With .EXE parts disk 1's part follows the stub in this file; with .ZIP
    // parts every part, disk 1's too, is a file of its own beside it.
    bool partsExe = flags & flagPartsNamedExe;
    std::string part = fs::path(path).filename().string();
    if (!partsExe) part = fs::path(part).stem().string() + ".ZIP";
    if (!partsExe) file.resize(archiveOffset);
    for (unsigned n = partsExe ? 2 : 1;; n++) {
        fs::path next = disk.parent_path() / ("disk" + std::to_string(n)) / part;
        std::error_code ec;
        if (!fs::is_regular_file(next, ec)) {
            *pastTheEnd = "disk " + std::to_string(n) + " is missing (no " +
                          printable(next.string()) + ")" +
                          (n > 1 ? ", or disk " + std::to_string(n - 1) + " is short" : "");
            break;
        }
        Bytes bytes = readFileBytes(next.string());
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    return file;
}

using Report = int (*)(ByteView file, const InspectOptions& options, FILE* out);

// withOtherDisks: a set's first disk is read with the set's other disks.
int lookInto(const CommandLine& cl, Report report, bool withOtherDisks) {
    const std::string& inspected = cl.inputs[0];
    Bytes file = readFileBytes(inspected);
    InspectOptions options;
    if (withOtherDisks)
        file = withTheSetsOtherDisks(inspected, std::move(file), &options.pastTheEnd);
    unsigned recorded = codePageOfBuiltFile(file);
    options.codePage = cl.codePageGiven || !recorded ? cl.codePage : recorded;
    std::string raw = readPassword(cl.password);
    if (!raw.empty()) options.password = stubPassword(raw, options.codePage);
    int code = report(file, options, stdout);
    wipe(options.password);
    return code;
}

} // namespace

int listMode(const CommandLine& cl) {
    return lookInto(cl, listSelfExtractor, false);
}

int inspectMode(const CommandLine& cl) {
    return lookInto(cl, inspectSelfExtractor, false);
}

int testMode(const CommandLine& cl) {
    return lookInto(cl, testSelfExtractor, true);
}
