#include "builder/cli/modes.h"

#include "builder/cli/report.h"
#include "builder/input/input_kind.h"
#include "builder/input/names.h"
#include "builder/input/read_file.h"
#include "builder/output/pe_image.h"
#include "builder/pack/encrypt.h"
#include "builder/span/span.h"
#include "format/parameter_block.h"
#include "format/zip_records.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

// The stub installed beside this program: the 32-bit one or the 64-bit twin.
std::string installedStub(bool x64) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw BuildError("cannot find this program's own location; give --stub");
    return (self.parent_path() / ".." / "share" / "tolvex" /
            (x64 ? "tolvex-sfx64.exe" : "tolvex-sfx.exe"))
        .lexically_normal();
}

// The names' code page: the one given, else UTF-8.
unsigned nameCodePage(const CommandLine& cl) {
    return cl.codePageGiven ? cl.codePage : utf8Names;
}

std::optional<time_t> sourceDateEpoch() {
    const char* value = std::getenv("SOURCE_DATE_EPOCH");
    if (!value || !*value) return std::nullopt;
    std::string text = value;
    if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        throw BuildError("SOURCE_DATE_EPOCH must be a number of seconds, not \"" + text + "\"");
    return time_t(std::stoll(text));
}

// A single input that looksLikeArchive is taken as an archive whose entries
// are packed again, anything else as files; --as-file and --as-archive
// decide instead.
bool isArchiveInput(const CommandLine& cl) {
    if (cl.inputs.size() != 1 || cl.asFile) return false;
    return cl.asArchive || looksLikeArchive(cl.inputs[0]);
}

// Whether the built file needs its code page recorded: some name or text is
// not plain ASCII.
bool needsCodePage(const std::vector<ArchiveEntry>& entries, const TextHeaderStrings& text) {
    for (const std::string* s :
         {&text.folder, &text.question, &text.caption, &text.info, &text.arguments})
        if (!isAscii(*s)) return true;
    return std::any_of(entries.begin(), entries.end(),
                       [](const ArchiveEntry& e) { return !isAscii(e.name); });
}

// The folder the output goes into: it must be there and writable.
std::string outputFolder(const std::string& output) {
    std::filesystem::path folder = std::filesystem::path(output).parent_path();
    return folder.empty() ? "." : folder.string();
}

// Everything a build needs that can be known before the first byte is
// compressed, so that a build that cannot succeed fails at once rather than
// after the work. Each further check of that kind belongs here.
void preflight(const CommandLine& cl, const BuildOptions& options, ByteView stub,
               const std::vector<ArchiveEntry>& entries, const std::string& comment) {
    // The output's folder; a set makes its folder, in one that is there.
    std::string folder = outputFolder(cl.output);
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(folder, ec);
    while (cl.span.diskSize && !std::filesystem::exists(status) && folder != "." && folder != "/") {
        folder = outputFolder(folder);
        status = std::filesystem::status(folder, ec);
    }
    if (!std::filesystem::exists(status))
        throw BuildError("cannot write " + cl.output + ": the folder " + folder +
                         " does not exist");
    if (!std::filesystem::is_directory(status))
        throw BuildError("cannot write " + cl.output + ": " + folder + " is not a folder");
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw BuildError("cannot write " + cl.output + ": the folder " + folder +
                         " is not writable");
    if (std::filesystem::is_directory(cl.output, ec))
        throw BuildError("cannot write " + cl.output + ": it is a folder");

    // The stub takes a payload section, and the texts fit the TextHeader.
    readPeLayout(stub);
    findParameterBlock(stub);
    uint64_t textSize = makeTextHeader(options.text).size();
    Bytes probe(stub.begin(), stub.end());
    addPayloadSection(probe, 1);

    // The archive's limits: the entry count of a plain end record, 4 GiB
    // unpacked (the parameter block's total), and 4 GiB for the built file
    // with the data that is kept as it is alone.
    if (entries.size() > maxEntries)
        throw BuildError("the input has " + std::to_string(entries.size()) +
                         " entries; the extractor reads at most " + std::to_string(maxEntries) +
                         " (more need ZIP64)");
    uint64_t unpacked = 0, known = stub.size() + textSize + endRecordSize + comment.size();
    for (const ArchiveEntry& e : entries) {
        unpacked += e.uncompressedSize;
        known += localHeaderSize + centralHeaderSize + 2 * e.name.size();
        if (keptAsItIs(e, cl.keepCompressed)) known += dataSize(e);
    }
    if (unpacked > UINT32_MAX)
        throw BuildError("the input unpacks to " + std::to_string(unpacked) +
                         " bytes; the extractor unpacks at most 4 GiB (4294967295 bytes)");
    if (known > UINT32_MAX)
        throw BuildError("the built file would exceed 4 GiB: the data kept as it is from the "
                         "input comes to " +
                         std::to_string(known) + " bytes with the stub and headers");
}

} // namespace

int buildMode(const CommandLine& cl) {
    // Every text in the bytes the extractor will show, checked before any
    // work is done.
    BuildOptions options = cl.options;
    options.text = textsInCodePage(cl.options.text, cl.codePage);
    TextHeaderStrings measured = options.text;
    measured.codePage = cl.codePage; // for the messages
    makeTextHeader(measured);
    Bytes stub = withResources(readFileBytes(cl.stub.empty() ? installedStub(cl.x64) : cl.stub),
                               cl.resources, cl.codePageGiven ? cl.codePage : 0);
    std::string raw = readPassword(cl.password);
    std::string password =
        raw.empty() && !givesPassword(cl.password) ? std::string() : stubPassword(raw, cl.codePage);
    struct Wiper {
        std::string& secret;
        ~Wiper() { wipe(secret); }
    } wiper{password};

    std::vector<ArchiveEntry> entries;
    std::string comment;
    if (isArchiveInput(cl)) {
        ZipNameOptions names = cl.zipNames;
        names.warn = warn;
        names.shownCodePage = cl.codePage;
        ZipContents zip = readZipFile(cl.inputs[0], nameCodePage(cl), cl.recompress, names);
        excludeArchiveEntries(zip.entries, cl.files.exclusions, cl.inputs[0],
                              cl.verbose ? note : nullptr);
        entries = std::move(zip.entries);
        comment = std::move(zip.comment);
        // A built file's comment ends in the padding of its section.
        while (!comment.empty() && comment.back() == '\0')
            comment.pop_back();
    } else {
        FileInputOptions input = cl.files;
        input.codePage = nameCodePage(cl);
        input.sourceDateEpoch = sourceDateEpoch();
        input.warn = warn;
        if (cl.verbose) input.note = note;
        input.output = cl.output;
        entries = collectFiles(cl.inputs, input);
    }
    if (cl.run) checkRunCommand(cl.runCommand, entries, options.text);
    if (needsCodePage(entries, options.text)) options.text.codePage = cl.codePage;
    preflight(cl, options, stub, entries, comment);

    // Files to compress, entries to check or to compress again; nothing to do
    // for a ZIP whose entries are all encrypted.
    bool showProgress = chatty(cl.quiet);
    CompressOptions compress;
    compress.effort = cl.effort;
    compress.threads = cl.threads ? cl.threads : std::thread::hardware_concurrency();
    compress.keepCompressed = cl.keepCompressed;
    // Beside the output, on its file system (a set's folder may not be there yet).
    compress.spillFolder = cl.span.diskSize ? "" : outputFolder(cl.output);
    compressEntries(entries, compress, showProgress ? progressLine() : nullptr);
    if (showProgress) clearProgress();
    if (!password.empty()) encryptEntries(entries, password, compress.spillFolder);
    for (const ArchiveEntry& e : entries)
        if (e.bitFlags & entryFlagEncrypted) options.flags |= flagEncrypted;
    if (cl.span.diskSize) {
        unsigned disks = buildSpannedSet(cl.output, stub, entries, comment, options, cl.span);
        if (chatty(cl.quiet))
            std::fprintf(stderr, "tolvex-build: a set of %u disk%s: disk1 to disk%u beside %s\n",
                         disks, disks == 1 ? " (the archive fits on one)" : "s", disks,
                         cl.output.c_str());
        return 0;
    }
    writeSelfExtractor(cl.output, stub, entries, comment, options);
    return 0;
}
