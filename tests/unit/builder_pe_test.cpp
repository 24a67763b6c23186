// The payload section on the real stub: one more section header, every header
// field that depends on it kept consistent, the stub's own bytes unchanged.
#include "builder_fixtures.h"

#include "builder/output/pe_image.h"

using namespace builder_test;

namespace {

class BuilderPe : public ScratchTest {};

TEST_F(BuilderPe, PayloadSectionIsAppendedConsistently) {
    makeTree();
    shell("zip -qr in.zip tree");
    for (const StubKind& kind : stubKinds) {
        SCOPED_TRACE(kind.name);
        Bytes stub = readBytes(kind.path);
        Bytes file = buildOk("in.zip", "out.exe", "--info hello", kind.path);
        ASSERT_GT(file.size(), stub.size());
        EXPECT_EQ(machine(file), kind.machine);

        unsigned n = sectionCount(stub);
        ASSERT_EQ(sectionCount(file), n + 1);
        uint32_t oh = optionalHeader(file);
        uint32_t fileAlignment = u32(file, oh + 36), sectionAlignment = u32(file, oh + 32);
        uint32_t h = sectionHeader(file, n);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[h]), 8), PAYLOAD_SECTION_NAME);
        uint32_t virtualSize = u32(file, h + 8), virtualAddress = u32(file, h + 12);
        uint32_t rawSize = u32(file, h + 16), rawPointer = u32(file, h + 20);
        EXPECT_EQ(u32(file, h + 36), payloadSectionCharacteristics);

        // Raw data: file-aligned, last in the file, running to its end.
        EXPECT_EQ(rawPointer % 512, 0u);
        EXPECT_EQ(rawSize % 512, 0u);
        EXPECT_EQ(file.size() % 512, 0u);
        EXPECT_EQ(uint64_t(rawPointer) + rawSize, file.size());
        // VirtualSize is the payload: TextHeader and archive up to the end record's comment.
        uint32_t endRecord = blockField(file, pbEndOfCentralOffset);
        EXPECT_EQ(rawPointer + virtualSize,
                  endRecord + endRecordSize + u16(file, endRecord + erCommentLength));
        EXPECT_EQ(blockField(file, pbTextHeaderOffset), rawPointer);
        for (uint64_t i = rawPointer + virtualSize; i < file.size(); i++)
            ASSERT_EQ(file[i], 0) << "padding at " << i;

        // Virtual placement: section-aligned, after every other section, inside SizeOfImage.
        EXPECT_EQ(virtualAddress % sectionAlignment, 0u);
        for (unsigned i = 0; i < n; i++) {
            uint32_t s = sectionHeader(file, i);
            EXPECT_LE(u32(file, s + 12) + std::max(u32(file, s + 8), u32(file, s + 16)),
                      virtualAddress);
            EXPECT_LE(u32(file, s + 20) + u32(file, s + 16), rawPointer);
        }
        EXPECT_EQ(u32(file, oh + 56), (virtualAddress + virtualSize + sectionAlignment - 1) /
                                          sectionAlignment * sectionAlignment);
        EXPECT_EQ(u32(file, oh + 8), u32(stub, oh + 8) + rawSize); // SizeOfInitializedData
        EXPECT_LE(h + 40, u32(file, oh + 60));                     // inside SizeOfHeaders
        EXPECT_EQ(fileAlignment, 512u);

        // Everything else of the stub is as it was, apart from the fields above,
        // the checksum and the parameter block.
        std::vector<std::pair<uint32_t, uint32_t>> changed = {
            {peOffset(file) + 6, 2},
            {oh + 8, 4},
            {oh + 56, 4},
            {oh + 64, 4},
            {h, 40},
            {findBlock(file), sizeof(ParameterBlock)}};
        Bytes masked(file.begin(), file.begin() + stub.size());
        Bytes original = stub;
        for (auto [at, len] : changed)
            for (uint32_t i = 0; i < len; i++)
                masked[at + i] = original[at + i] = 0;
        EXPECT_EQ(masked, original);
    }
}

// A second loader's view: binutils reads the built file of either kind and
// lists the section.
TEST_F(BuilderPe, ObjdumpReadsTheBuiltFile) {
    shell("zip -qr in.zip " + sh(makeTree().filename().string()));
    struct Case {
        const StubKind& kind;
        const char* objdump;
        const char* format;
    } cases[] = {
        {stubKinds[0], "i686-w64-mingw32-objdump", "file format pei-i386"},
        {stubKinds[1], "x86_64-w64-mingw32-objdump", "file format pei-x86-64"},
    };
    for (const Case& c : cases)
        if (run(std::string("command -v ") + c.objdump).exitCode != 0)
            GTEST_SKIP() << "no " << c.objdump;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.name);
        buildOk("in.zip", "out.exe", "", c.kind.path);
        RunResult r = run(std::string(c.objdump) + " -h " + sh((dir / "out.exe").string()));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find(c.format), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(PAYLOAD_SECTION_NAME), std::string::npos) << r.output;
    }
}

TEST_F(BuilderPe, ChecksumIsValidWhenTheCrcLeavesTheHeadersOut) {
    shell("zip -qr in.zip " + sh(makeTree().filename().string()));
    for (const StubKind& kind : stubKinds) {
        SCOPED_TRACE(kind.name);
        Bytes withFlag = buildOk("in.zip", "a.exe", "--flags 800", kind.path);
        EXPECT_EQ(u32(withFlag, optionalHeader(withFlag) + 64), peChecksum(withFlag));
        Bytes without = buildOk("in.zip", "b.exe", "", kind.path);
        EXPECT_EQ(u32(without, optionalHeader(without) + 64), 0u);
    }
}

} // namespace
