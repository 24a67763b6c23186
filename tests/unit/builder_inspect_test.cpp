// --list, --inspect and --test on built files, damaged files and files the
// builder did not make.
#include "builder_fixtures.h"

using namespace builder_test;

namespace {

class BuilderInspect : public ScratchTest {
  protected:
    RunResult tool(const std::string& mode, const std::string& file) {
        return run("cd " + sh(dir.string()) + " && " + sh(TOLVEX_BUILD_EXE) + " " + mode + " " +
                   sh(file));
    }
};

TEST_F(BuilderInspect, ReportsWhatAGoodFileHolds) {
    makeTree();
    for (const StubKind& kind : stubKinds) {
        SCOPED_TRACE(kind.name);
        buildOk("tree", "out.exe", "--auto --overwrite --folder 'C:\\Target' --info hi", kind.path);
        RunResult list = tool("--list", "out.exe");
        EXPECT_EQ(list.exitCode, 0) << list.output;
        EXPECT_NE(list.output.find("sub/deeper/noise.bin"), std::string::npos);
        EXPECT_NE(list.output.find("Stored"), std::string::npos);
        EXPECT_NE(list.output.find("Defl"), std::string::npos);
        EXPECT_NE(list.output.find("4 entries"), std::string::npos) << list.output;

        RunResult inspect = tool("--inspect", "out.exe");
        EXPECT_EQ(inspect.exitCode, 0) << inspect.output;
        for (const char* part : {kind.machine == 0x8664 ? "64-bit twin" : "32-bit stub",
                                 "unattended (--auto)", "overwrite (--overwrite)", "\"C:\\Target\"",
                                 "\"hi\"", "stub CRC           holds", "entry point        holds"})
            EXPECT_NE(inspect.output.find(part), std::string::npos) << part << inspect.output;

        RunResult test = tool("--test", "out.exe");
        EXPECT_EQ(test.exitCode, 0) << test.output;
        EXPECT_NE(test.output.find("No errors: 4 files"), std::string::npos) << test.output;
    }
}

// What a signing tool does to the PE headers: a certificate table appended
// and named in the data directory (its contents do not matter here).
Bytes signedAfterwards(Bytes file) {
    uint32_t optional = optionalHeader(file);
    bool pe32Plus = readU16(file, optional) == 0x20B;
    uint32_t entry = optional + (pe32Plus ? 112 : 96) + 8 * 4; // the certificate directory
    writeU32(file, entry, uint32_t(file.size()));
    writeU32(file, entry + 4, 16);
    file.resize(file.size() + 16, 0);
    return file;
}

TEST_F(BuilderInspect, SaysWhatIsWrongWithADamagedOrForeignFile) {
    makeTree();
    Bytes good = buildOk("tree", "out.exe");
    uint32_t archive = blockField(good, pbArchiveOffset);
    // A byte in the middle of the archive lies in some entry's data.
    auto damaged = [&](uint64_t at) {
        Bytes b = good;
        b[at] ^= 0x55;
        return b;
    };
    uint64_t middle = archive + (blockField(good, pbEndOfCentralOffset) - archive) / 2;
    struct Case {
        const char* name;
        Bytes file;
        const char* mode;
        const char* message;
    } cases[] = {
        {"entry data", damaged(middle), "--test", "FAILS  sub/"},
        {"stub code", damaged(1024), "--test", "FAILS  stub CRC"},
        {"stub code", damaged(1024), "--inspect", "stub CRC           FAILS"},
        {"entry point", damaged(optionalHeader(good) + 16), "--inspect",
         "entry point        FAILS"},
        {"cut off", Bytes(good.begin(), good.begin() + archive + 100), "--test",
         "lies outside the file"},
        {"a bare stub", readBytes(stubPath()), "--inspect", "no _tolvex_ payload section"},
        {"a plain ZIP", Bytes(), "--test", "not a self-extractor"},
        {"signed without --for-signing", signedAfterwards(good), "--inspect",
         "signed but was not built with --for-signing"},
    };
    shell("zip -qr plain.zip tree");
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode);
        if (c.file.empty()) c.file = readBytes(dir / "plain.zip");
        writeBytes(dir / "bad.exe", c.file);
        RunResult r = tool(c.mode, "bad.exe");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

} // namespace
