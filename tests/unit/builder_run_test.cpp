// Installer mode in the builder: --run and --keep, what they write into the
// built file, their refusals, and a file built without them that is what it
// was before installer mode existed.
#include "builder_fixtures.h"
#include "codec/crc32.h"

using namespace builder_test;

namespace {

// A fingerprint of what the builder writes besides the stub: the flags, the
// TextHeader, the local entries (which hold no file offsets) and the sizes of
// the TextHeader and the central directory. The stub's own bytes, and the
// offsets that move with its size, are left out, so the fingerprint stays as
// long as the builder writes the same payload.
uint32_t payloadFingerprint(ByteView file) {
    uint32_t archiveAt = blockField(file, pbArchiveOffset);
    uint32_t textAt = blockField(file, pbTextHeaderOffset);
    if (textAt == 0) textAt = archiveAt;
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
        if (!fs::exists(dir / "setup")) makeSetup();
        return build("--fast " + options + " -o " + out + " setup", stubPath());
    }
};

TEST_F(BuilderRun, TheProgramAndItsArgumentsFollowTheFiveTexts) {
    struct Case {
        const char* options;
        const char* program; // string 6 as written
        const char* arguments;
        uint32_t flags;
    } cases[] = {
        {"--run setup.exe", "setup.exe", "", flagRunProgram},
        {"--run 'SUB/TOOL.EXE /q \"a b\" %*' --keep", "sub\\tool.exe", "/q \"a b\" %*",
         flagRunProgram | flagKeepFolder},
        {"--run 'sub\\tool.exe  --x' --info Hi", "sub\\tool.exe", "--x", flagRunProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        RunResult r = buildSetup(c.options);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        Bytes file = readBytes(dir / "out.exe");
        std::vector<std::string> texts = textStrings(file);
        ASSERT_EQ(texts.size(), 7u);
        EXPECT_EQ(texts[5], c.program);
        EXPECT_EQ(texts[6], c.arguments);
        EXPECT_EQ(blockField(file, pbFlags) & (flagRunProgram | flagKeepFolder), c.flags);
        EXPECT_TRUE(stubCheckPasses(file));
        RunResult shown =
            run(sh(TOLVEX_BUILD_EXE) + " --inspect " + sh((dir / "out.exe").string()));
        EXPECT_NE(shown.output.find(std::string("  run       ") + c.program), std::string::npos)
            << shown.output;
    }
}

TEST_F(BuilderRun, RefusesARunCommandTheExtractorCouldNotCarryOut) {
    std::string longName = "p" + std::string(200, 'x') + ".exe";
    struct Case {
        std::string options;
        int exitCode;
        const char* message;
    } cases[] = {
        {"--run missing.exe", 1, "the program \"missing.exe\" is not in the archive"},
        {"--run sub", 1, "\"sub\" is a folder of the archive"},
        {"--run sub/deeper/", 1, "is a folder of the archive"},
        {"--run ../setup.exe", 1, "refuses as unsafe"},
        {"--run 'C:\\setup.exe'", 1, "refuses as unsafe"},
        {"--run 'setup.exe %* and %*'", 1, "may stand once"},
        {"--run 'setup.exe " + std::string(261, 'a') + "'", 1,
         "the arguments of --run takes 261 bytes in code page 1252; at most 260"},
        {"--run " + longName, 1, "is not in the archive"},
        {"--run '\"setup.exe'", 2, "closing quote"},
        {"--keep", 2, "--keep goes with --run"},
        {"--run ''", 2, "--run needs a program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        RunResult r = buildSetup(c.options);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
}

// The fingerprints were taken from the builder before it knew --run; a build
// without --run must still give them.
TEST_F(BuilderRun, WithoutRunTheBuiltFileIsTheSameAsBefore) {
    struct Case {
        const char* options;
        uint32_t fingerprint;
    } cases[] = {
        {"", 0x55fc9d21},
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
