// A real built file under hostile change, on the host layer: cut off at every
// offset, and with a single bit flipped at every bit of its archive. The file
// is tolvex-build's output with the real stub over an Info-ZIP archive that
// holds a stored, a deflated and an encrypted entry (Info-ZIP writes it with a
// data descriptor, which the builder keeps). Every variant runs from the
// start-up checks to the end of an unattended Unzip and must keep the
// promises of built_run::judgeRun; a run that reports success must have
// written every file with its right content. The outcomes are counted by the
// region the change hit and printed as a table.
#include "builder_fixtures.h"
#include "built_file_run.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <map>

using namespace builder_test;

namespace {

// What a run ended with: success, or the kind of its last box (the one that
// ended it; an overwrite question before it was answered Yes).
std::string outcomeKind(const built_run::Outcome& out) {
    if (built_run::succeeded(out)) return "success";
    if (!out.ran) return "no ParameterBlock left (no program)";
    if (out.boxes.empty()) return out.dialogRan ? "no box" : "ended at start-up, no box";
    const std::string& text = out.boxes.back();
    if (text.find("already exists") != std::string::npos) return "overwrite question";
    static const std::pair<const char*, const char*> kinds[] = {
        {"ZIP damaged: file", "CRC message"},
        {"Invalid ZIP header", "invalid header"},
        {"Error reading", "read error"},
        {"Tolvex Self-Extractor header corrupt", "header corrupt"},
        {"Zip file is damaged", "damaged (end record probe)"},
        {"Incorrect password", "wrong password"},
        {"Unsupported compression method", "unsupported method"},
        {"Unsafe file name", "unsafe name"},
        {"The path of", "path too long"},
        {"Zip contains filenames longer", "name too long"},
        {"Can't create output file", "can't create"},
        {"Could not create", "could not create folder"},
        {"File ", "other encryption"}, // "File %s is encrypted with a method other ..."
        {"This is an incomplete", "incomplete"},
        {"Drive ", "invalid drive"},
    };
    for (auto [prefix, kind] : kinds)
        if (text.rfind(prefix, 0) == 0) {
            if (std::string(kind) == "read error")
                return "read error " + text.substr(text.rfind(' ') + 1);
            return kind;
        }
    return "other: " + text.substr(0, 40);
}

// The regions of the archive part, walked as the extractor walks it.
struct Region {
    uint32_t from, to;
    std::string name;
};

std::vector<Region> archiveRegions(ByteView file, uint32_t archiveOffset, uint32_t end) {
    std::vector<Region> regions;
    uint32_t at = archiveOffset;
    while (at + 4 <= end && u32(file, at) == sigLocalHeader) {
        uint32_t name = at + localHeaderSize;
        uint32_t data = name + u16(file, at + lhNameLength) + u16(file, at + lhExtraLength);
        uint32_t after = data + u32(file, at + lhCompressedSize);
        regions.push_back({at, name, "local header"});
        regions.push_back({name, data, "local name"});
        regions.push_back({data, after, "entry data"});
        if (u16(file, at + lhBitFlags) & entryFlagDescriptor) {
            regions.push_back({after, after + dataDescriptorSize, "data descriptor"});
            after += dataDescriptorSize;
        }
        at = after;
    }
    while (at + 4 <= end && u32(file, at) == sigCentralHeader) {
        uint32_t next = at + centralHeaderSize + u16(file, at + chNameLength) +
                        u16(file, at + chExtraLength) + u16(file, at + chCommentLength);
        regions.push_back({at, next, "central directory"});
        at = next;
    }
    if (at + endRecordSize <= end) {
        uint32_t after = at + endRecordSize + u16(file, at + erCommentLength);
        regions.push_back({at, after, "end record"});
        regions.push_back({after, end, "padding after the archive"});
    }
    return regions;
}

std::string regionOf(const std::vector<Region>& regions, uint32_t offset, uint32_t archiveOffset) {
    if (offset < archiveOffset) return "stub and TextHeader";
    for (const Region& r : regions)
        if (offset >= r.from && offset < r.to) return r.name;
    return "outside every record";
}

class HostileSweep : public ScratchTest {
  protected:
    Bytes file;
    uint32_t archiveOffset = 0;
    std::map<std::string, Bytes> contents; // name -> the content it must have

    void SetUp() override {
        ScratchTest::SetUp();
        std::string lines;
        for (int i = 0; i < 400; i++)
            lines += "deflated line " + std::to_string(i * 7) + "\n";
        contents["stored.txt"] = Bytes{'a', ' ', 's', 't', 'o', 'r', 'e', 'd', '\n'};
        contents["deflated.txt"] = Bytes(lines.begin(), lines.end());
        std::string secret = "the encrypted entry's content\n";
        contents["secret.txt"] = Bytes(secret.begin(), secret.end());
        for (const auto& [name, bytes] : contents)
            writeBytes(dir / name, bytes);
        shell("zip -q -X -0 in.zip stored.txt && zip -q -X -9 in.zip deflated.txt && "
              "zip -q -X -P secret in.zip secret.txt");
        file = buildOk("in.zip");
        archiveOffset = blockField(file, pbArchiveOffset);
    }

    // The promises, and a success only with every file right.
    void expectKept(const built_run::Outcome& out, const std::string& what) {
        EXPECT_EQ(built_run::judgeRun(out), "") << what;
        if (!built_run::succeeded(out)) return;
        EXPECT_EQ(out.files.size(), contents.size()) << what;
        // A renamed file must still hold one of the contents.
        auto isSomeContent = [&](const Bytes& bytes) {
            return std::any_of(contents.begin(), contents.end(),
                               [&](const auto& entry) { return entry.second == bytes; });
        };
        for (const auto& [name, bytes] : out.files) {
            auto known = contents.find(name);
            if (known != contents.end())
                EXPECT_TRUE(bytes == known->second) << what << ": " << name;
            else
                EXPECT_TRUE(isSomeContent(bytes)) << what << ": " << name << " has wrong content";
        }
    }

    static void printTable(const char* title,
                           const std::map<std::string, std::map<std::string, int>>& table) {
        std::cout << title << "\n";
        for (const auto& [region, kinds] : table) {
            std::cout << "  " << std::left << std::setw(22) << region;
            for (const auto& [kind, count] : kinds)
                std::cout << " " << kind << ": " << count << ";";
            std::cout << "\n";
        }
    }
};

TEST_F(HostileSweep, TheUntouchedFileExtractsEveryEntry) {
    built_run::Outcome out = built_run::runBuiltFile(file);
    EXPECT_TRUE(built_run::succeeded(out)) << out.statusLine;
    EXPECT_EQ(out.statusLine, "3 file(s) unzipped successfully");
    expectKept(out, "untouched");
    for (const auto& [name, bytes] : contents)
        EXPECT_TRUE(out.files[name] == bytes) << name;
    // The encrypted entry kept its data descriptor in the built file.
    bool descriptor = false;
    for (const Region& r : archiveRegions(file, archiveOffset, uint32_t(file.size())))
        descriptor = descriptor || r.name == "data descriptor";
    EXPECT_TRUE(descriptor);
}

// Cut off at every offset of the payload (the stub's own bytes all end at
// the CRC check or earlier, so every 61st of them is enough): once as built,
// where the end-record probe at start-up finds most cuts, and once with the
// probe off (endOfCentralOffset 0, the stub CRC sealed again), so that the
// walk meets every cut.
TEST_F(HostileSweep, CutOffAtEveryOffset) {
    uint32_t end = uint32_t(file.size());
    uint32_t blockAt = findBlock(file);
    uint32_t endRecord = blockField(file, pbEndOfCentralOffset);
    // The comment ends in the zeros that pad the section to the file
    // alignment; the stub reads past them, so a cut among them loses nothing.
    uint32_t archiveEnd = endRecord + endRecordSize + u16(file, endRecord + erCommentLength);
    while (archiveEnd > endRecord + 22 && file[archiveEnd - 1] == 0)
        archiveEnd--;
    std::vector<Region> regions = archiveRegions(file, archiveOffset, end);
    Bytes unprobed = file;
    std::memset(&unprobed[blockAt + pbEndOfCentralOffset], 0, 4);
    for (bool probed : {true, false}) {
        std::map<std::string, std::map<std::string, int>> table;
        for (uint32_t length = 0; length < end; length += length < archiveOffset - 64 ? 61 : 1) {
            const Bytes& whole = probed ? file : unprobed;
            Bytes cut(whole.begin(), whole.begin() + length);
            built_run::Options options;
            options.mendCrc = !probed;
            built_run::Outcome out = built_run::runBuiltFile(cut, options);
            std::string what =
                "cut at " + std::to_string(length) + (probed ? "" : " without probe");
            expectKept(out, what);
            EXPECT_FALSE(built_run::succeeded(out) && length < archiveEnd) << what;
            table[regionOf(regions, length, archiveOffset)][outcomeKind(out)]++;
            if (HasFailure()) break;
        }
        printTable(probed ? "Cut off at offset, by the region of the first missing byte:"
                          : "The same without the end-record probe:",
                   table);
    }
}

TEST_F(HostileSweep, OneBitFlippedAtEveryBitOfTheArchive) {
    uint32_t end = uint32_t(file.size());
    std::vector<Region> regions = archiveRegions(file, archiveOffset, end);
    std::map<std::string, std::map<std::string, int>> table;
    for (uint32_t at = archiveOffset; at < end; at++)
        for (int bit = 0; bit < 8; bit++) {
            Bytes flipped = file;
            flipped[at] ^= uint8_t(1 << bit);
            built_run::Outcome out = built_run::runBuiltFile(flipped);
            std::string what = "bit " + std::to_string(bit) + " of " + std::to_string(at);
            expectKept(out, what);
            table[regionOf(regions, at, archiveOffset)][outcomeKind(out)]++;
            if (HasFailure()) {
                printTable("so far:", table);
                return;
            }
        }
    printTable("One bit flipped, by region:", table);
}

} // namespace

namespace {

// The whole-file fuzzer's seeds, run the way the fuzzer runs them but with
// their stub CRC as sealed: each keeps the promises, and each passes the
// start-up checks (a multi-disk seed stops at the disk prompt, whose first
// button is Abort).
TEST(HostileSeeds, EverySeedOfTheWholeFileCorpusPassesTheStartUpChecks) {
    const fs::path corpus = fs::path(TOLVEX_SOURCE_DIR) / "tests/fuzz/sfx_file_corpus";
    size_t seeds = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        built_run::Outcome out = built_run::runBuiltFile(readBytes(entry.path()));
        ASSERT_TRUE(out.ran);
        EXPECT_EQ(built_run::judgeRun(out), "");
        bool multiDisk = name.find("multidisk") != std::string::npos;
        EXPECT_EQ(out.dialogRan, !multiDisk) << (out.boxes.empty() ? "" : out.boxes[0]);
        if (name == "zipfile" || name == "folders") {
            EXPECT_TRUE(built_run::succeeded(out)) << out.statusLine;
        }
        seeds++;
    }
    EXPECT_GE(seeds, 10u);
    host::reset();
}

// What the whole-file fuzzer found, run as it runs its inputs: the stub CRC
// mended, the boxes answered from the last four bytes.
TEST(HostileFindings, EveryFindingOfTheWholeFileFuzzerKeepsThePromises) {
    const fs::path findings = fs::path(TOLVEX_SOURCE_DIR) / "tests/fuzz/sfx_file_fuzz_findings";
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(findings)) {
        SCOPED_TRACE(entry.path().filename().string());
        Bytes file = readBytes(entry.path());
        built_run::Options options;
        options.mendCrc = true;
        if (file.size() >= 4) options.answers = fieldU32(file, file.size() - 4);
        built_run::Outcome out = built_run::runBuiltFile(file, options);
        EXPECT_EQ(built_run::judgeRun(out), "") << out.statusLine;
        count++;
    }
    EXPECT_GE(count, 1u);
    host::reset();
}

} // namespace
