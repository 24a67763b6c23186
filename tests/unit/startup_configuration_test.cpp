// The start-up checks: TextHeader splitting, the stub CRC range (with the
// stored field zeroed, with and without flag 0x800), the end-record probe, the
// entry-point check and the record signatures.
#include "test_run.h"
#include "startup_fixture.h"
#include "catalogue_support.h"

#include "codec/crc32.h"
#include "base/bytes.h"
#include "catalogue/catalogue.h"

#include <string>

using namespace startup_test;

namespace {

// Fixture for the splitter alone: it needs no file, only the global parameterBlock for its flags
// and the caption and info blocks made ahead. The question block is left to distributeTextHeader,
// which makes it only when there is a question.
class TextHeaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes before the two allocations below, so that the block count in TearDown
        // starts from zero and covers them.
        host::reset();
        resetProcess();
        resetTestRun();
        // Tests overwrite the flags in this global, so TearDown puts the saved copy back for
        // whichever test runs next.
        saved = parameterBlock;
        testStartup.customCaption = lockedGlobalBlock(customCaptionSize);
        testStartup.infoText = lockedGlobalBlock(infoTextSize);
    }
    void TearDown() override {
        freeGlobalBlock(testStartup.customCaption);
        freeGlobalBlock(testStartup.infoText);
        freeGlobalBlock(testStartup.startupQuestion);
        parameterBlock = saved;
        // Counted after the three frees and before the reset: anything still alive was allocated
        // during the test and lost.
        EXPECT_EQ(host::liveBlocks(), 0);
        host::reset();
    }
    void distribute(const std::string& region) {
        // The size goes along because the region holds zero bytes between its strings. The
        // terminator std::string keeps behind its data is not counted in it.
        distributeTextHeader(&testStartup, region.data(), uint32_t(region.size()));
    }
    ParameterBlock saved{};
};

TEST_F(TextHeaderTest, SplitsFiveStringsSkippingTheSecond) {
    parameterBlock.flags = flagCustomCaption;
    // Starting from a std::string makes each '\0' an appended character; inside one plain literal,
    // the first zero would end the text.
    distribute(std::string("C:\\Out") + '\0' + "skipped" + '\0' + "Ready?" + '\0' + "Cap" + '\0' +
               "About this" + '\0' + "ignored tail");
    EXPECT_STREQ(testRun.targetFolder, "C:\\Out");
    ASSERT_NE(testStartup.startupQuestion, nullptr);
    EXPECT_STREQ(testStartup.startupQuestion, "Ready?");
    EXPECT_STREQ(testStartup.customCaption, "Cap");
    EXPECT_STREQ(testStartup.infoText, "About this");
}

TEST_F(TextHeaderTest, CaptionOnlyUnderFlag0x10AndNoQuestionWhenEmpty) {
    parameterBlock.flags = 0;
    // The fourth string must be consumed even though the flag is off and it is not stored;
    // otherwise "Cap" instead of "I" would end up in infoText.
    distribute(std::string("") + '\0' + "" + '\0' + "" + '\0' + "Cap" + '\0' + "I" + '\0');
    EXPECT_STREQ(testRun.targetFolder, "");
    EXPECT_EQ(testStartup.startupQuestion, nullptr);
    EXPECT_STREQ(testStartup.customCaption, "");
    EXPECT_STREQ(testStartup.infoText, "I");
}

TEST_F(TextHeaderTest, CutsOverlongStringsAtTheirLimits) {
    parameterBlock.flags = flagCustomCaption;
    std::string folder(300, 'f'), question(600, 'q'), caption(100, 'c'), info(600, 'i');
    // A cut string must still be skipped to its own terminator. If reading went on at character
    // 260 of the folder, the remaining 40 'f' would count as the second string, the empty one as
    // the third, and there would be no question at all.
    distribute(folder + '\0' + '\0' + question + '\0' + caption + '\0' + info + '\0');
    EXPECT_EQ(std::string(testRun.targetFolder), folder.substr(0, 260));
    ASSERT_NE(testStartup.startupQuestion, nullptr);
    EXPECT_EQ(std::string(testStartup.startupQuestion), question.substr(0, 513));
    EXPECT_EQ(std::string(testStartup.customCaption), caption.substr(0, 64));
    EXPECT_EQ(std::string(testStartup.infoText), info.substr(0, 511));
}

TEST_F(TextHeaderTest, ShortRegionGivesEmptyStringsForTheMissingOnes) {
    parameterBlock.flags = flagCustomCaption;
    // Ends inside the third string, without its terminator.
    distribute(std::string("C:\\Short") + '\0' + "two" + '\0' + "Que");
    EXPECT_STREQ(testRun.targetFolder, "C:\\Short");
    ASSERT_NE(testStartup.startupQuestion, nullptr);
    EXPECT_STREQ(testStartup.startupQuestion, "Que");
    EXPECT_STREQ(testStartup.customCaption, "");
    EXPECT_STREQ(testStartup.infoText, "");
    // An empty region: everything empty, no question.
    freeGlobalBlock(testStartup.startupQuestion);
    // Cleared by hand, so that the null check below does not see the old pointer and TearDown does
    // not free the same block twice.
    testStartup.startupQuestion = nullptr;
    distribute("");
    EXPECT_STREQ(testRun.targetFolder, "");
    EXPECT_EQ(testStartup.startupQuestion, nullptr);
}

TEST_F(TextHeaderTest, QuestionBlockThatCannotBeHadSkipsTheQuestion) {
    // Armed after SetUp has made its two blocks, so the failure hits the question's block. The
    // info text behind it must still arrive.
    host::failCall("GlobalAlloc", 1);
    distribute(std::string("") + '\0' + '\0' + "Q?" + '\0' + '\0' + "I" + '\0');
    EXPECT_EQ(testStartup.startupQuestion, nullptr);
    EXPECT_STREQ(testStartup.infoText, "I");
}

// The stub check over a fake executable on drive C:.
class StubCrcTest : public StartupTest {
  protected:
    // Runs the check on one fake file and expects either a quiet return or exactly one error box
    // followed by an unwind to the start-up frame. It cleans up after itself, so a test may call
    // it in a loop.
    void check(FakeExe& exe, bool expectCorrupt, const std::string& what) {
        exe.install();
        copyBytes(testStartup.exePath, exeWinPath, 17);
        buildCrcTable();
        openArchive(&testRun);
        // Boxes from earlier rounds of the same test stay in the list, so only the growth by one
        // is compared.
        size_t boxesBefore = host::boxes().size();
        // The lambda captures nothing and reaches the open file and the block's fields through the
        // globals, which therefore have to be set up by now.
        bool unwound = unwindsToStartupFrame([] {
            checkStubCrc(testRun.archiveFile, parameterBlock.archiveOffset, parameterBlock.stubCrc,
                         parameterBlock.magic);
        });
        EXPECT_EQ(unwound, expectCorrupt) << what;
        if (expectCorrupt) {
            // An ASSERT, since back() below must not be called on an empty list.
            ASSERT_EQ(host::boxes().size(), boxesBefore + 1) << what;
            EXPECT_EQ(host::boxes().back().text, headerCorruptText);
            EXPECT_EQ(host::boxes().back().style, UINT(MB_ICONERROR));
            EXPECT_EQ(host::boxes().back().owner, nullptr);
        }
        // The CRC block is released on both ways out.
        releaseState(&testStartup);
        EXPECT_EQ(host::liveBlocks(), 0) << what;
        EXPECT_EQ(host::openFiles(), 0) << what;
    }
};

TEST_F(StubCrcTest, GoodFilePassesWithTheStoredFieldReadAsZero) {
    FakeExe exe;
    exe.build(archive);
    check(exe, false, "as built");
}

TEST_F(StubCrcTest, OneChangedByteInTheRangeIsHeaderCorrupt) {
    struct Case {
        const char* what;
        uint32_t at;
    } cases[] = {
        {"DOS header", 2},
        {"PE header", lfanew + 8},
        {"section table", sectionTableAt + 9},
        {"code", codeAt + 5},
        {"parameter block flags field", blockAt + pbFlags + 3},
        {"parameter block reserved bytes", blockAt + pbReservedA},
        {"TextHeader", textHeaderAt + 3},
        {"last byte before the archive", 0}, // filled in below
    };
    // Taken by value because the last case's offset is written into it below.
    for (Case c : cases) {
        for (uint32_t flags : {0u, uint32_t(flagCrcAfterHeaders)}) {
            FakeExe exe;
            // Set before build, so that the file is built for the same range the check will use.
            exe.flags = flags;
            exe.build(archive);
            // The archive's offset is known only once the file is built; 0 marks the case that
            // waits for it.
            if (c.at == 0) c.at = exe.block.archiveOffset - 1;
            bool inHeaders = c.at < sectionTableAt;
            // Flipped after build, so the stored CRC still belongs to the unchanged bytes.
            exe.bytes[c.at] ^= 0x01;
            // With 0x800 the range starts at the section table, so a change in front of it has to
            // pass. The DOS header case at offset 2 is corrupt with flags 0 and good with 0x800;
            // the section table case is corrupt both times.
            check(exe, !(inHeaders && flags), std::string(c.what) + (flags ? " with 0x800" : ""));
        }
    }
}

TEST_F(StubCrcTest, ChangeInsideTheArchiveIsNotChecked) {
    FakeExe exe;
    exe.build(archive);
    // The range ends just before archiveOffset, so neither a byte near the archive's start nor the
    // file's last byte may matter.
    exe.bytes[exe.block.archiveOffset + 40] ^= 0xFF;
    exe.bytes.back() ^= 0xFF;
    check(exe, false, "archive bytes");
}

TEST_F(StubCrcTest, ImpossibleRangesAreHeaderCorrupt) {
    struct Case {
        const char* what;
        void (*spoil)(FakeExe&);
    } cases[] = {
        {"archiveOffset 0", [](FakeExe& e) { e.block.archiveOffset = 0; }},
        {"archiveOffset past the end of the file",
         [](FakeExe& e) { e.block.archiveOffset = uint32_t(e.bytes.size()) + 1; }},
        {"archiveOffset 4 GiB", [](FakeExe& e) { e.block.archiveOffset = 0xFFFFFFF0u; }},
        {"magic outside the range", [](FakeExe& e) { e.block.archiveOffset = blockAt + 8; }},
        {"magic spoilt in the file", [](FakeExe& e) { e.bytes[blockAt + 3] = 'x'; }},
        {"e_lfanew beyond the range with 0x800",
         [](FakeExe& e) {
             e.block.flags |= flagCrcAfterHeaders;
             // Offset 60 is e_lfanew in the DOS header. The value is 16 below 2 to the 31st, so it
             // is still positive as a signed number yet far behind the end of the range.
             setU32(e.bytes, 60, 0x7FFFFFF0u);
         }},
    };
    for (const Case& c : cases) {
        FakeExe exe;
        exe.build(archive);
        c.spoil(exe);
        check(exe, true, c.what);
    }
}

TEST_F(StubCrcTest, ShortReadIsHeaderCorrupt) {
    FakeExe exe;
    exe.build(archive);
    // The file itself is intact; only the first read delivers less than was asked for, which must
    // count as corrupt.
    host::shortenCall("_lread", 1, 100);
    check(exe, true, "short read");
}

TEST_F(StubCrcTest, BlockThatCannotBeAllocatedIsHeaderCorrupt) {
    FakeExe exe;
    exe.build(archive);
    // The failure hits the first GlobalAlloc from here on. An allocation added to an earlier step
    // of check would use it up, and the stub check would then get its block.
    host::failCall("GlobalAlloc", 1);
    check(exe, true, "no block");
}

class ProbeTest : public StartupTest {
  protected:
    // True when probeEndRecord reported the damaged-archive message.
    bool probe(FakeExe& exe) {
        // The damage message is taken from the catalogue, so this has to be loaded before the
        // probe can report anything.
        useCompiledCatalogue();
        exe.install();
        copyBytes(testStartup.exePath, exeWinPath, 17);
        // The probe compares against the end-record signature, which is empty until it has been
        // assembled.
        assembleSignatures(&testRun);
        openArchive(&testRun);
        bool unwound = unwindsToStartupFrame([] { probeEndRecord(&testRun); });
        if (unwound) {
            EXPECT_EQ(host::boxes().back().text, std::string(catalogueText(msgDamaged)));
            EXPECT_EQ(host::boxes().back().style, UINT(MB_ICONERROR));
        }
        // Releases the opened archive, so that one test can probe several times.
        releaseState(&testStartup);
        return unwound;
    }
};

TEST_F(ProbeTest, EndRecordAtItsOffsetPassesAndOneByteOffIsDamage) {
    FakeExe exe;
    exe.build(archive);
    EXPECT_FALSE(probe(exe));
    for (int delta : {-1, 1}) {
        // The offset is unsigned: adding -1 wraps around and gives one less, and subtracting the
        // same delta restores it exactly.
        exe.block.endOfCentralOffset += delta;
        EXPECT_TRUE(probe(exe)) << delta;
        exe.block.endOfCentralOffset -= delta;
    }
    // Two bytes are left in the file from here, fewer than the four of the signature.
    exe.block.endOfCentralOffset = uint32_t(exe.bytes.size()) - 2; // a short read
    EXPECT_TRUE(probe(exe));
}

// checkEntryPoint answers by its return value instead of a box and an unwind, so no guard is
// needed. The field at lfanew + 40 is the entry point: 4 bytes of PE signature, 20 of file header,
// then 16 into the optional header.
TEST_F(StartupTest, EntryPointCheck) {
    struct Case {
        const char* what;
        void (*spoil)(FakeExe&);
        bool matches;
    } cases[] = {
        {"as built", [](FakeExe&) {}, true},
        {"entry point patched", [](FakeExe& e) { setU32(e.bytes, lfanew + 40, 0x5000); }, false},
        {"expected value differs", [](FakeExe& e) { e.block.expectedEntryPoint ^= 1; }, false},
        {"e_lfanew past the end", [](FakeExe& e) { setU32(e.bytes, 60, 0x100000); }, false},
        {"file shorter than a DOS header", [](FakeExe& e) { e.bytes.resize(40); }, false},
    };
    for (const Case& c : cases) {
        FakeExe exe;
        exe.build(archive);
        c.spoil(exe);
        exe.install();
        copyBytes(testStartup.exePath, exeWinPath, 17);
        EXPECT_EQ(checkEntryPoint(testStartup.exePath), c.matches) << c.what;
        // Checked for the failing cases too: every early way out has to close the file and free
        // its memory.
        EXPECT_EQ(host::openFiles(), 0) << c.what;
        EXPECT_EQ(host::liveBlocks(), 0) << c.what;
    }
    // 18 characters and the terminator. No such file was installed, so a file that cannot be
    // opened counts as a mismatch.
    copyBytes(testStartup.exePath, "C:\\SFX\\MISSING.EXE", 19);
    EXPECT_FALSE(checkEntryPoint(testStartup.exePath));
}

TEST(StartupSignatures, AssembledFromTheirTails) {
    resetProcess();
    resetTestRun();
    assembleSignatures(&testRun);
    // Length 5 includes the terminator, so each signature must also be a proper C string of four
    // characters.
    EXPECT_EQ(std::string(testRun.localHeaderSig, 5), std::string("PK\x03\x04", 5));
    EXPECT_EQ(std::string(testRun.centralHeaderSig, 5), std::string("PK\x01\x02", 5));
    EXPECT_EQ(std::string(testRun.endOfCentralSig, 5), std::string("PK\x05\x06", 5));
    EXPECT_EQ(std::string(testRun.spanMarkerSig, 5), std::string("PK00", 5));
    EXPECT_EQ(std::string(testRun.descriptorSig, 5), std::string("PK\x07\x08", 5));
}

// The built stub holds none of the five signatures whole (a signature in
// the stub's bytes would look like a record to anyone scanning the file), and
// the magic exactly once, so the stub check finds the block itself.
TEST(StartupStubImage, HoldsNoWholeSignatureAndTheMagicOnce) {
    std::vector<uint8_t> stub = readBytes(TOLVEX_BINARY_DIR "/stub/tolvex-sfx.exe");
    if (stub.empty()) GTEST_SKIP() << "the stub is not built";
    std::string image(stub.begin(), stub.end());
    // A failure names the signature by its third and fourth bytes as numbers, so PK00 shows as
    // 48,48.
    for (const char* signature : {"PK\x03\x04", "PK\x01\x02", "PK\x05\x06", "PK00", "PK\x07\x08"})
        EXPECT_EQ(image.find(std::string(signature, 4)), std::string::npos)
            << "signature " << int(signature[2]) << "," << int(signature[3]);
    // The array has room for the eight bytes only, with no terminator behind them, so each search
    // passes the length.
    const char magic[8] = PARAMETER_BLOCK_MAGIC;
    size_t first = image.find(std::string(magic, 8));
    ASSERT_NE(first, std::string::npos);
    // Searching on from first + 1 rather than first + 8 would also find a second copy overlapping
    // the first.
    EXPECT_EQ(image.find(std::string(magic, 8), first + 1), std::string::npos);
}

} // namespace
