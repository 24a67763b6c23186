// The shared test support where a fault would not show by itself: the
// whole-file fuzzer and the sweeps mend the stub CRC of every input, and a
// mend that missed would stop every mutation at the start-up check.
#include "builder_fixtures.h"

#include "format/byte_cursor.h"

using namespace builder_test;

namespace {

class TestSupport : public ScratchTest {};

TEST_F(TestSupport, AMendedStubCrcPassesTheStartUpCheckAgain) {
    makeTree();
    for (const char* options : {"", "--for-signing"}) {
        SCOPED_TRACE(options);
        Bytes file = buildOk("tree", "out.exe", options);
        ASSERT_TRUE(stubCheckPasses(file));
        uint32_t at = findBlock(file);
        Bytes changed = file;
        changed[at - 1] ^= 1; // the byte before the block: inside the range either way
        EXPECT_FALSE(stubCheckPasses(changed));
        mendStubCrc(changed, at);
        EXPECT_TRUE(stubCheckPasses(changed));
        Bytes unchecked = file; // a stored 0 asks for no check, and stays 0
        setU32(unchecked, at + pbStubCrc, 0);
        mendStubCrc(unchecked, at);
        EXPECT_EQ(u32(unchecked, at + pbStubCrc), 0u);
    }
}

// The ranges the start-up check refuses by themselves are not mended.
TEST_F(TestSupport, RangesTheCheckRefusesHaveNoCrc) {
    makeTree();
    const Bytes file = buildOk("tree", "out.exe", "--for-signing");
    const uint32_t at = findBlock(file);
    const uint32_t archiveOffset = u32(file, at + pbArchiveOffset);
    struct Case {
        const char* what;
        unsigned field; // of the block, or 60 (e_lfanew) when the field is the PE header's
        uint32_t value;
        bool taken;
        uint32_t start; // of the range when taken
    } cases[] = {
        {"as built", pbArchiveOffset, archiveOffset, true, peOffset(file) + pe32HeadersSize},
        {"empty", pbArchiveOffset, 0, false, 0},
        {"longer than the file", pbArchiveOffset, uint32_t(file.size()) + 1, false, 0},
        {"ending inside the stubCrc field", pbArchiveOffset, at + pbStubCrc + 3, false, 0},
        {"without the flag", pbFlags, u32(file, at + pbFlags) & ~flagCrcAfterHeaders, true, 0},
        {"PE headers outside it", 60, archiveOffset - pe32HeadersSize + 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes edited = file;
        setU32(edited, c.field == 60 ? 60 : at + c.field, c.value);
        StubCrcRange range{};
        ASSERT_EQ(stubCrcRange(edited, at, pe32HeadersSize, range), c.taken);
        if (c.taken) {
            EXPECT_EQ(range.start, c.start);
        }
    }
}

} // namespace
