// Deflated archives made by real producers come out byte for byte through a
// whole extraction run: the entry pipeline, the decoder and the output stream
// together, across window and buffer boundaries.
#include "test_run.h"
#include "extract_fixture.h"

namespace {

// Text that compresses well, a run, incompressible bytes, and sizes on and off
// the 2 KiB and 32 KiB boundaries.
Tree deflateTree() {
    std::string text;
    for (int i = 0; text.size() < 300000; i++)
        text += "line " + std::to_string(i * 7919 % 1000) + ": the quick brown fox jumps over " +
                std::to_string(i) + " lazy dogs\n";
    return {
        {"empty.txt", {}},
        {"docs/", {}},
        {"docs/text.txt", Bytes(text.begin(), text.end())},
        {"docs/run.bin", Bytes(100000, 'z')},
        {"data/", {}},
        {"data/random.bin", patternBytes(70001, 9)},
        {"data/window.bin", patternBytes(2 * 32768, 10)},
        {"data/small.bin", patternBytes(2048, 11)},
    };
}

class Deflated : public ExtractFixture {};

TEST_F(Deflated, ProducersArchivesComeOutByteForByteWithTheirTimes) {
    const Tree tree = deflateTree();
    struct Producer {
        const char* name;
        std::string command; // run in the work folder, writing TEST.ZIP
    } producers[] = {
        {"Info-ZIP zip -1", "zip -1 -r -q '" + archive.string() + "' ."},
        {"Info-ZIP zip -9", "zip -9 -r -q '" + archive.string() + "' ."},
        {"7-Zip -mx=1", "7zz a -tzip -mx=1 -bd '" + archive.string() + "' ."},
        {"7-Zip -mx=9", "7zz a -tzip -mx=9 -bd '" + archive.string() + "' ."},
        {"Python zipfile level 1",
         zipmakerCommand("{\"archive\": " + jsonText(archive.string()) +
                         ", \"method\": \"deflated\", \"level\": 1, \"tree\": \".\", "
                         "\"folders\": true}")},
        {"Python zipfile level 9",
         zipmakerCommand("{\"archive\": " + jsonText(archive.string()) +
                         ", \"method\": \"deflated\", \"level\": 9, \"tree\": \".\", "
                         "\"folders\": true}")},
    };
    for (const Producer& p : producers) {
        SCOPED_TRACE(p.name);
        nextCase();
        fs::remove(archive);
        fs::remove_all(work());
        writeTree(work(), tree, 1234567890);
        shell(work(), p.command);
        const Bytes zip = readBytes(archive);
        bool deflatedEntries = false;
        for (size_t at : localHeaders(zip))
            deflatedEntries |= fieldU16(zip, at + lhMethod) == methodDeflated;
        ASSERT_TRUE(deflatedEntries) << "the producer stored everything";

        ASSERT_EQ(run(), 0) << lastBox();
        EXPECT_TRUE(host::boxes().empty()) << lastBox();
        EXPECT_EQ(testRun.filesDone, 6);
        Tree got = readTree(out());
        EXPECT_EQ(got, tree);
        for (auto& [name, data] : tree) {
            if (name.back() != '/') {
                EXPECT_EQ(modTime(out() / name), 1234567890) << name;
            }
        }
    }
}

// The decoder's tables are one block that the run's first deflated entry
// allocates and every later entry reuses: a run of forty small deflated
// files makes no more allocations than a run of two, and gives everything
// back at its end, also when a damaged entry ends it.
TEST_F(Deflated, ARunAllocatesTheDecodersTablesOnceWhateverItsEntryCount) {
    unsigned allocations[2] = {};
    const unsigned counts[2] = {2, 40};
    for (int k = 0; k < 2; k++) {
        nextCase();
        fs::remove(archive);
        fs::remove_all(work());
        Tree tree;
        for (unsigned i = 0; i < counts[k]; i++) {
            std::string text;
            for (unsigned line = 0; line < 20 + i; line++)
                text += "entry " + std::to_string(i) + " line " + std::to_string(line * 31) + "\n";
            tree["f" + std::to_string(i) + ".txt"] = Bytes(text.begin(), text.end());
        }
        writeTree(work(), tree, 1234567890);
        shell(work(), "zip -9 -r -q '" + archive.string() + "' .");
        const unsigned before = host::callCount("LocalAlloc");
        const int live = host::liveBlocks();
        ASSERT_EQ(run(), 0) << lastBox();
        EXPECT_EQ(readTree(out()), tree);
        allocations[k] = host::callCount("LocalAlloc") - before;
        EXPECT_EQ(host::liveBlocks(), live) << counts[k] << " entries";
    }
    EXPECT_EQ(allocations[1], allocations[0]);

    // A damaged second entry ends the run: the tables go with it.
    Bytes zip = readBytes(archive);
    std::vector<size_t> headers = localHeaders(zip);
    ASSERT_GE(headers.size(), 2u);
    size_t data = localDataAt(zip, headers[1]);
    zip[data] = 0xFF; // a block of type 3 at once
    nextCase();
    const int live = host::liveBlocks();
    EXPECT_NE(run(zip), 0);
    EXPECT_EQ(host::liveBlocks(), live);
}

// One flipped byte inside deflated data: the entry fails its CRC-32 check
// (the bad-CRC message) or ends as damaged, and never runs on or writes past its size.
TEST_F(Deflated, DamagedDataEndsTheRunWithoutRunningPastTheEntry) {
    writeTree(work(), {{"docs/text.txt", patternBytes(40000, 3)}}, 1234567890);
    shell(work(), "zip -9 -r -q '" + archive.string() + "' .");
    Bytes zip = readBytes(archive);
    const size_t header = localHeaders(zip).back();
    const size_t data = localDataAt(zip, header);
    zip[data + 100] ^= 0x55;
    EXPECT_EQ(run(zip), abortGiveUp);
    ASSERT_FALSE(host::boxes().empty());
    EXPECT_NE(lastBox().find("Bad CRC"), std::string::npos) << lastBox();
    EXPECT_LE(fs::file_size(out() / "docs/text.txt"), 40000u);
}

} // namespace
