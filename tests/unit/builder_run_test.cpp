// Installer mode in the builder: --run and --keep, what they write into the
// built file, their refusals, and a file built without them that is what it
// was before installer mode existed.
#include "builder_fixtures.h"

using namespace builder_test;

namespace {

// A fingerprint of what the builder writes besides the stub: the flags, the
// TextHeader, the local entries (which hold no file offsets) and the sizes of
// the TextHeader and the central directory. The stub's own bytes, and the
// offsets that move with its size, are left out, so the fingerprint stays as
// long as the builder writes the same payload.
uint32_t payloadFingerprint(ByteView file) {
    uint32_t textAt = blockField(file, pbTextHeaderOffset);
    uint32_t archiveAt = blockField(file, pbArchiveOffset);
    uint32_t endAt = blockField(file, pbEndOfCentralOffset);
    uint32_t centralSize = u32(file, endAt + 12);
    uint32_t centralAt = endAt - centralSize;
    Bytes fields;
    for (uint32_t value : {blockField(file, pbFlags), blockField(file, pbTotalUncompressed),
                           archiveAt - textAt, centralSize})
        for (int shift = 0; shift < 32; shift += 8)
            fields.push_back(uint8_t(value >> shift));
    buildCrcTable();
    uint32_t crc = crcAccumulate(0xFFFFFFFF, fields.data(), fields.size());
    crc = crcAccumulate(crc, file.data() + textAt, centralAt - textAt);
    return 0xFFFFFFFF - crc;
}

class BuilderRun : public ScratchTest {
  protected:
    // A tree with a program and a folder, packed with fixed times.
    fs::path makeSetup() {
        fs::path root = makeTree("setup");
        writeText(root / "setup.exe", "MZ not really a program\n");
        writeText(root / "sub" / "tool.exe", "MZ\n");
        return root;
    }
    RunResult buildSetup(const std::string& options, const std::string& out = "out.exe") {
        makeSetup();
        return build("--fast " + options + " -o " + out + " setup", stubPath());
    }
};

// The fingerprints were taken from the builder before it knew --run; a build
// without --run must still give them.
TEST_F(BuilderRun, WithoutRunTheBuiltFileIsTheSameAsBefore) {
    struct Case {
        const char* options;
        uint32_t fingerprint;
    } cases[] = {
        {"", 0xbde2ecd8},
        {"--folder 'C:\\Tools' --question 'Go on?' --yes-no --setup-caption=Setup --info "
         "'About this' --overwrite --auto",
         0xac4b9700},
    };
    makeSetup();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        RunResult r = run("cd " + sh(dir.string()) + " && SOURCE_DATE_EPOCH=1600000000 " +
                          sh(TOLVEX_BUILD_EXE) + " --stub " + sh(stubPath()) + " --fast " +
                          c.options + " -o out.exe setup");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(payloadFingerprint(readBytes(dir / "out.exe")), c.fingerprint);
    }
}

} // namespace
