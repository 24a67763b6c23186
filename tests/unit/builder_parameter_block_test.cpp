// The ParameterBlock of a built file and the range its stubCrc covers.
#include "builder_fixtures.h"

using namespace builder_test;

namespace {

class BuilderParameterBlock : public ScratchTest {};

TEST_F(BuilderParameterBlock, FieldsDescribeThePayload) {
    fs::path tree = makeTree();
    shell("zip -qr in.zip tree");
    uint64_t sizes = 0;
    for (auto& e : fs::recursive_directory_iterator(tree))
        if (e.is_regular_file()) sizes += e.file_size();

    struct Case {
        const char* options;
        uint32_t flags;
        const char* text; // expected TextHeader, or null for none
        size_t textSize;
    } cases[] = {
        {"", 0, nullptr, 0},
        {"--flags 0x202", 0x202, nullptr, 0},
        {"--overwrite --auto --for-signing", 0xA02, nullptr, 0},
        {"--folder F --question Q? --caption Cap --info Info --flags 10", 0x10,
         "F\0\0Q?\0Cap\0Info", 14},
        {"--info only", 0, "\0\0\0\0only", 8},
    };
    for (const StubKind& kind : stubKinds) {
        Bytes stub = readBytes(kind.path);
        ASSERT_EQ(machine(stub), kind.machine) << kind.name;
        uint32_t entryPoint = u32(stub, optionalHeader(stub) + 16);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + " " + c.options);
            Bytes file = buildOk("in.zip", "out.exe", c.options, kind.path);
            uint32_t at = findBlock(file);
            const uint8_t magic[] = PARAMETER_BLOCK_MAGIC;
            EXPECT_EQ(std::memcmp(&file[at], magic, 8), 0);
            uint32_t archive = u32(file, at + pbArchiveOffset);
            uint32_t payload = u32(file, sectionHeader(file, sectionCount(file) - 1) + 20);
            EXPECT_EQ(u32(file, archive), sigLocalHeader);
            EXPECT_EQ(u32(file, u32(file, at + pbEndOfCentralOffset)), sigEndRecord);
            EXPECT_EQ(u32(file, at + pbTotalUncompressed), sizes);
            EXPECT_EQ(u32(file, at + pbFlags), c.flags);
            EXPECT_EQ(u16(file, at + pbCompleteMarker), 0xFFFF);
            EXPECT_EQ(u32(file, at + pbExpectedEntryPoint), entryPoint);
            EXPECT_EQ(u32(file, optionalHeader(file) + 16), entryPoint);
            for (unsigned i = 0; i < 10; i++)
                EXPECT_EQ(file[at + pbReservedA + i], 0) << i;
            EXPECT_EQ(u32(file, at + pbReservedB), 8u);
            for (unsigned i = 4; i < 10; i++)
                EXPECT_EQ(file[at + pbReservedB + i], 0) << i;
            uint32_t text = u32(file, at + pbTextHeaderOffset);
            if (!c.text) {
                EXPECT_EQ(text, 0u);
                EXPECT_EQ(archive, payload);
            } else {
                EXPECT_EQ(text, payload);
                ASSERT_EQ(archive - text, c.textSize + 1);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[text]), c.textSize + 1),
                          std::string(c.text, c.textSize + 1));
            }
            EXPECT_TRUE(stubCheckPasses(file));
        }
    }
}

// Which bytes the stubCrc protects, with and without flag 0x800; with it the
// range starts exactly at the section table, which follows a longer optional
// header in the twin.
TEST_F(BuilderParameterBlock, StubCrcCoversTheStubAndTextButNotTheArchive) {
    shell("zip -qr in.zip " + sh(makeTree().filename().string()));
    for (const StubKind& kind : stubKinds) {
        for (uint32_t flags : {0u, uint32_t(flagCrcAfterHeaders)}) {
            SCOPED_TRACE(std::string(kind.name) + " flags " + std::to_string(flags));
            Bytes file =
                buildOk("in.zip", "out.exe",
                        std::string("--info text --flags ") + (flags ? "800" : "0"), kind.path);
            ASSERT_TRUE(stubCheckPasses(file));
            uint32_t block = findBlock(file);
            uint32_t archive = u32(file, block + pbArchiveOffset);
            struct Spot {
                const char* where;
                uint64_t at;
                bool covered;
            } spots[] = {
                {"DOS header", 2, flags == 0},
                {"optional header (entry point)", optionalHeader(file) + 16, flags == 0},
                {"last byte of the data directories", sectionTable(file) - 1, flags == 0},
                {"first byte of the section table", sectionTable(file), true},
                {"section table", sectionHeader(file, 0) + 9, true},
                {"code", u32(file, sectionHeader(file, 0) + 20) + 5, true},
                {"flags in the parameter block", block + pbFlags, true},
                {"payload section header", sectionHeader(file, sectionCount(file) - 1) + 8, true},
                {"TextHeader", u32(file, block + pbTextHeaderOffset) + 4, true},
                {"first local header", archive + 10, false},
                {"end record", u32(file, block + pbEndOfCentralOffset) + 12, false},
            };
            for (const Spot& s : spots) {
                SCOPED_TRACE(s.where);
                Bytes changed = file;
                changed[s.at] ^= 0x5A;
                EXPECT_EQ(stubCheckPasses(changed), !s.covered);
            }
        }
    }
}

} // namespace
