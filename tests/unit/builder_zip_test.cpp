// The relocated archive inside a built file: every producer's archive stays a
// ZIP that Info-ZIP and 7-Zip accept, extracts to the same tree, and can be
// walked front to back from archiveOffset the way the extractor walks it.
#include "builder_fixtures.h"

using namespace builder_test;

namespace {

struct Producer {
    const char* name;
    std::string command; // makes in.zip from the folder "tree"
};

const std::string pythonZip = zipmakerCommand(
    R"({"archive": "in.zip", "method": "deflated", "tree": "tree", "folders": true})");

const Producer producers[] = {
    {"InfoZipStored", "zip -qr -0 in.zip tree"},
    {"InfoZipDeflated", "zip -qr -9 in.zip tree"},
    {"InfoZipWithComment", "zip -qr in.zip tree && echo 'a comment' | zip -qz in.zip"},
    {"PythonZipfile", pythonZip},
    {"SevenZip", "7zz a -tzip in.zip tree >/dev/null"},
    {"SevenZipStored", "7zz a -tzip -mx0 in.zip tree >/dev/null"},
};

void PrintTo(const Producer& p, std::ostream* os) {
    *os << p.name;
}

class BuiltArchive : public ScratchTest, public ::testing::WithParamInterface<Producer> {};

// The number of entries the archive's end record announces.
uint16_t entryCount(ByteView file) {
    return u16(file, blockField(file, pbEndOfCentralOffset) + 10);
}

// From the stub and from its twin, whose payload starts further on.
TEST_P(BuiltArchive, IsAValidZipThatExtractsTheSameTree) {
    makeTree();
    shell(GetParam().command);
    for (const StubKind& kind : stubKinds) {
        for (const char* options : {"", "--folder C:\\\\Target --info 'some information'"}) {
            SCOPED_TRACE(std::string(kind.name) + " " + options);
            Bytes file = buildOk("in.zip", "out.exe", options, kind.path);
            ASSERT_FALSE(file.empty());

            RunResult unzip = run("unzip -t " + sh((dir / "out.exe").string()));
            EXPECT_EQ(unzip.exitCode, 0) << unzip.output; // 1 would be a warning, e.g. extra bytes
            EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;

            RunResult seven = run("7zz t -tzip " + sh((dir / "out.exe").string()));
            EXPECT_EQ(seven.exitCode, 0) << seven.output;
            EXPECT_NE(seven.output.find("Everything is Ok"), std::string::npos) << seven.output;
            EXPECT_EQ(seven.output.find("ERROR"), std::string::npos) << seven.output;
            EXPECT_EQ(seven.output.find("before"), std::string::npos) << seven.output;

            shell("rm -rf x && unzip -qq out.exe -d x && diff -r tree x/tree");
            shell("rm -rf y && 7zz x -tzip -oy out.exe >/dev/null && diff -r tree y/tree");
            EXPECT_EQ(walkLikeTheStub(file), entryCount(file));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Producers, BuiltArchive, ::testing::ValuesIn(producers),
                         [](const auto& p) { return std::string(p.param.name); });

class BuilderZip : public ScratchTest {};

// An archive with bytes in front of it (a stub, junk) is taken from its first
// local header; its offsets may or may not count those bytes.
TEST_F(BuilderZip, LeadingBytesAreLeftBehind) {
    makeTree();
    shell("zip -qr in.zip tree");
    shell("head -c 1000 /dev/zero | tr '\\0' 'J' > junk && cat junk in.zip > unadjusted.zip");
    shell("cp unadjusted.zip adjusted.zip && zip -qA adjusted.zip");
    Bytes plain = buildOk("in.zip", "plain.exe");
    for (const char* input : {"unadjusted.zip", "adjusted.zip"}) {
        SCOPED_TRACE(input);
        Bytes file = buildOk(input, std::string(input) + ".exe");
        EXPECT_EQ(file, plain); // the junk is gone, the offsets are the same
    }
}

// A built self-extractor given as the archive yields the same file again.
TEST_F(BuilderZip, ASelfExtractorCanBeRebuilt) {
    makeTree();
    shell("zip -qr in.zip tree");
    Bytes first = buildOk("in.zip", "first.exe", "--info one");
    Bytes second = buildOk("first.exe", "second.exe", "--info one");
    EXPECT_EQ(first, second);
}

// The extractor allows names of exactly 200 bytes.
TEST_F(BuilderZip, NameOfTwoHundredBytesIsAccepted) {
    shell(zipmakerCommand("{\"archive\": \"in.zip\", \"entries\": [[" +
                          jsonText(std::string(200, 'n')) + ", \"data\"]]}"));
    Bytes file = buildOk("in.zip");
    EXPECT_EQ(walkLikeTheStub(file), 1);
}

// Data descriptors with their signature and the sizes also in the local
// header: the extractor skips the 16 bytes, so these are fine.
TEST_F(BuilderZip, DescriptorsWithSignatureAndLocalSizesAreAccepted) {
    makeTree();
    shell("7zz a -tzip -pSECRET -mem=ZipCrypto in.zip tree >/dev/null");
    Bytes file = buildOk("in.zip");
    EXPECT_EQ(walkLikeTheStub(file), entryCount(file));
    RunResult unzip = run("unzip -tq -P SECRET " + sh((dir / "out.exe").string()));
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
}

// A self-extractor that would unzip nothing is refused, and no file is left.
TEST_F(BuilderZip, AnEmptyArchiveIsRefused) {
    shell(zipmakerCommand(R"({"archive": "in.zip", "entries": []})"));
    RunResult r = build("-o out.exe in.zip");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("nothing to pack"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("holds no files"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.exe"));
}

} // namespace
