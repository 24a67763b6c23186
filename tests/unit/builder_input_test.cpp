// What goes into a self-extractor: archives from every producer laid out
// again the way the stub walks them, folders and files packed by the builder
// itself (names in the code page, DOS times, empty folders), and the output
// the same on every build.
#include "builder_fixtures.h"

#include "format/zip_records.h"

#include <map>
#include <set>

using namespace builder_test;

namespace {

// A stored entry with a data descriptor that lacks its signature (12 bytes).
const char descriptorWithoutSignature[] = R"(name, body = b'a.txt', b'hello'
local = local_header(name, body, flags=8, version=20) + body
desc = struct.pack('<III', zlib.crc32(body), len(body), len(body))
central = central_header(name, body, 0, flags=8, version=20)
data = local + desc + central + end_record(1, len(central), len(local) + len(desc))
)";

// Python's zipfile writing to a pipe: sizes and CRC only in descriptors.
const std::string pythonStreamed =
    zipmakerCommand(R"({"archive": "-", "method": "deflated", "tree": "tree"})") +
    " | cat > in.zip";

const std::string pythonZip64Extra = zipmakerCommand(
    R"({"archive": "in.zip", "method": "deflated", "tree": "tree", "zip64": true})");

// Checks what the stub relies on in every local header of a built file: the
// true CRC and sizes, no descriptor (unless encrypted), no extra field.
void expectLocalHeadersComplete(ByteView file) {
    uint64_t p = blockField(file, pbArchiveOffset);
    while (u32(file, p) == sigLocalHeader) {
        std::string name(reinterpret_cast<const char*>(&file[p + localHeaderSize]),
                         u16(file, p + lhNameLength));
        SCOPED_TRACE(name);
        EXPECT_EQ(u16(file, p + lhBitFlags) & entryFlagDescriptor, 0);
        EXPECT_EQ(u16(file, p + lhExtraLength), 0);
        uint32_t size = u32(file, p + lhCompressedSize);
        EXPECT_FALSE(size == 0 && u32(file, p + lhCrc32) != 0);
        p += localHeaderSize + name.size() + size;
    }
    EXPECT_EQ(u32(file, p), sigCentralHeader);
}

class BuilderInput : public ScratchTest {
  protected:
    // Builds out.exe and expects the stub's walk, the builder's own test,
    // unzip and 7-Zip to accept it, and unzip to give back the tree.
    Bytes buildAndCheck(const std::string& input, const std::string& options = "",
                        const std::string& tree = "tree") {
        Bytes file = buildOk(input, "out.exe", options, stubKinds[1].path);
        EXPECT_GT(walkLikeTheStub(file), 0);
        expectLocalHeadersComplete(file);
        RunResult test = run(sh(TOLVEX_BUILD_EXE) + " --test " + sh((dir / "out.exe").string()));
        EXPECT_EQ(test.exitCode, 0) << test.output;
        RunResult seven = run("7zz t -tzip " + sh((dir / "out.exe").string()));
        EXPECT_EQ(seven.exitCode, 0) << seven.output;
        shell("rm -rf x && mkdir x && unzip -qq out.exe -d x");
        if (!tree.empty()) shell("diff -r " + sh(tree) + " x/" + sh(tree));
        return file;
    }
};

TEST_F(BuilderInput, ArchivesOfEveryProducerAreLaidOutForTheStub) {
    struct Case {
        const char* name;
        std::string command; // makes in.zip from the folder "tree"
    } cases[] = {
        {"Python zipfile on a pipe", pythonStreamed},
        {"zip writing to a pipe", "zip -qr - tree | cat > in.zip"},
        {"bsdtar", "bsdtar --format zip -cf in.zip tree"},
        {"ZIP64 fields on small entries", pythonZip64Extra},
        {"7-Zip", "7zz a -tzip in.zip tree >/dev/null"},
        {"junk in front", "zip -qr plain.zip tree && (head -c 777 /dev/urandom; cat plain.zip) "
                          "> in.zip"},
    };
    makeTree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell("rm -f in.zip && " + c.command);
        buildAndCheck("in.zip");
    }
    shell("rm -f in.zip && " + zipEditCommand("in.zip", descriptorWithoutSignature));
    Bytes file = buildAndCheck("in.zip", "", "");
    EXPECT_EQ(walkLikeTheStub(file), 1);
}

// Python's zipfile packing the folder "tree" into in.zip under a method of its
// own (bzip2 or lzma), to a file or to a pipe.
std::string pythonZipOf(const std::string& method, bool streamed) {
    return zipmakerCommand("{\"archive\": " + std::string(streamed ? "\"-\"" : "\"in.zip\"") +
                           ", \"method\": \"" + method + "\", \"tree\": \"tree\"}") +
           (streamed ? " | cat > in.zip" : "");
}

// The compression methods of an archive's entries, as Python's zipfile reads
// them: "0 8 12" and the like, each once, in order.
std::string methodsOf(const fs::path& archive) {
    std::set<int> methods;
    for (const ListedEntry& e : zipfileListing(archive))
        methods.insert(e.method);
    std::string out;
    for (int method : methods)
        out += (out.empty() ? "" : " ") + std::to_string(method);
    return out + "\n";
}

// Under --recompress every entry of a method the stub cannot read (bzip2,
// LZMA, xz, PPMd from the producers that write them) is decoded and
// deflated again (or stored, when deflate does not pay), on every effort.
TEST_F(BuilderInput, RecompressDeflatesEveryOtherMethodAgain) {
    struct Case {
        const char* name;
        std::string command; // makes in.zip from the folder "tree"
        const char* methods; // what in.zip holds
        const char* options;
    } cases[] = {
        {"Info-ZIP bzip2", "zip -qr -Z bzip2 in.zip tree", "0 12\n", ""},
        {"Info-ZIP bzip2 to a pipe", "zip -qr -Z bzip2 - tree | cat > in.zip", "0 12\n", ""},
        {"7-Zip bzip2", "7zz a -tzip -mm=BZip2 in.zip tree >/dev/null", "0 12\n", "--fast"},
        {"7-Zip LZMA", "7zz a -tzip -mm=LZMA in.zip tree >/dev/null", "0 14\n", ""},
        {"7-Zip xz", "7zz a -tzip -mm=XZ in.zip tree >/dev/null", "0 95\n", ""},
        {"7-Zip PPMd", "7zz a -tzip -mm=PPMd in.zip tree >/dev/null", "0 98\n", "--best"},
        {"Python zipfile bzip2", pythonZipOf("bzip2", false), "12\n", ""},
        {"Python zipfile LZMA on a pipe", pythonZipOf("lzma", true), "14\n", ""},
    };
    makeTree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell("rm -f in.zip && " + c.command);
        ASSERT_EQ(methodsOf(dir / "in.zip"), c.methods);
        buildAndCheck("in.zip", std::string("--recompress ") + c.options);
        EXPECT_EQ(methodsOf(dir / "out.exe"), "0 8\n");
    }
}

// An encrypted entry written with a descriptor is checked against its time:
// it keeps the signed descriptor, and the stub's walk skips it.
TEST_F(BuilderInput, EncryptedEntriesKeepTheirCheckByte) {
    makeTree();
    shell("zip -qr -P SECRET - tree | cat > in.zip");
    Bytes file = buildOk("in.zip", "out.exe", "", stubKinds[1].path);
    EXPECT_GT(walkLikeTheStub(file), 0);
    EXPECT_EQ(blockField(file, pbFlags) & flagEncrypted, flagEncrypted);
    shell("rm -rf x && unzip -qq -P SECRET out.exe -d x && diff -r tree x/tree");
    shell("printf SECRET > pw && " + sh(TOLVEX_BUILD_EXE) + " --test --password-file pw out.exe");
}

// Names relative to the folder, '/' separators, a folder entry only for an
// empty folder, names in the chosen code page, DOS times from the files.
TEST_F(BuilderInput, FoldersBecomeEntriesWithNamesInTheCodePage) {
    struct Case {
        const char* codePage;
        const char* utf8; // a file name on disk
        std::vector<std::pair<std::string, int>>
            expected; // the entries in order: name bytes, method
    } cases[] = {
        {"1252",
         "caf\xC3\xA9.txt",
         {{"caf\xE9.txt", 0}, {"sub/deeper/data.txt", 8}, {"sub/empty/", 0}, {"sub/zero.txt", 0}}},
        {"932",
         "\xE6\x97\xA5\xE6\x9C\xAC.txt",
         {{"sub/deeper/data.txt", 8},
          {"sub/empty/", 0},
          {"sub/zero.txt", 0},
          {"\x93\xFA\x96{.txt", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        shell("rm -rf src && mkdir -p src/sub/empty src/sub/deeper");
        writeText(dir / "src" / c.utf8, "named\n");
        writeText(dir / "src" / "sub" / "deeper" / "data.txt", std::string(5000, 'd'));
        writeText(dir / "src" / "sub" / "zero.txt", "");
        shell("touch -d '2021-05-03 12:34:56' src/sub/deeper/data.txt");
        shell("touch -d '1975-01-01' src/sub/zero.txt");
        RunResult r = build("--codepage " + std::string(c.codePage) + " -o out.exe src");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("outside the DOS range"), std::string::npos) << r.output;
        std::vector<std::pair<std::string, int>> plain; // the names without the UTF-8 flag
        std::map<std::string, std::vector<int>> dates;
        for (const ListedEntry& e : zipfileListing(dir / "out.exe")) {
            if (!(e.flags & entryFlagUtf8)) plain.push_back({e.name, e.method});
            dates[e.name] = std::vector<int>(e.date, e.date + 6);
        }
        EXPECT_EQ(plain, c.expected);
        EXPECT_EQ(dates["sub/deeper/data.txt"], (std::vector<int>{2021, 5, 3, 12, 34, 56}));
        EXPECT_EQ(dates["sub/zero.txt"], (std::vector<int>{1980, 1, 1, 0, 0, 0}));
    }
}

TEST_F(BuilderInput, FilesGivenByThemselvesKeepTheirNames) {
    makeTree();
    Bytes file = buildOk("tree/hello.txt", "out.exe", "tree/sub/lines.txt");
    shell("rm -rf x && unzip -qq out.exe -d x && cmp x/hello.txt tree/hello.txt && "
          "cmp x/lines.txt tree/sub/lines.txt");
    RunResult twice = build("-o out2.exe tree/hello.txt tree/hello.txt");
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_NE(twice.output.find("two inputs give the entry name \"hello.txt\""), std::string::npos)
        << twice.output;
}

// The same inputs give the same bytes: on any number of threads, and under
// SOURCE_DATE_EPOCH whatever the files' times.
TEST_F(BuilderInput, BuildsAreReproducible) {
    makeTree();
    for (int i = 0; i < 30; i++) {
        std::string number = std::to_string(i);
        writeText(dir / "tree" / (number + ".txt"),
                  std::string(size_t(3000 + 97 * i), char('a' + i % 26)).append(number));
    }
    for (const char* effort : {"--fast", "", "--best"}) {
        SCOPED_TRACE(effort);
        std::string options = std::string(effort) + " --info same";
        Bytes one = buildOk("tree", "one.exe", options + " --threads 1");
        Bytes two = buildOk("tree", "two.exe", options + " --threads 2");
        Bytes again = buildOk("tree", "again.exe", options);
        EXPECT_EQ(one, two);
        EXPECT_EQ(one, again);
    }
    RunResult first = run("cd " + sh(dir.string()) + " && SOURCE_DATE_EPOCH=1700000000 " +
                          sh(TOLVEX_BUILD_EXE) + " --stub " + sh(stubPath()) + " -o a.exe tree");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    shell("touch tree/hello.txt tree/sub/lines.txt");
    RunResult second = run("cd " + sh(dir.string()) + " && SOURCE_DATE_EPOCH=1700000000 " +
                           sh(TOLVEX_BUILD_EXE) + " --stub " + sh(stubPath()) + " -o b.exe tree");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(readBytes(dir / "a.exe"), readBytes(dir / "b.exe"));
    RunResult listed = run("unzip -l " + sh((dir / "a.exe").string()));
    EXPECT_NE(listed.output.find("2023-11-14 22:13"), std::string::npos) << listed.output;
}

// Level 12 beats zip -9; an incompressible file is stored.
TEST_F(BuilderInput, PayloadIsSmallerThanZipNine) {
    makeTree();
    shell("cp -r " + sh(TOLVEX_SOURCE_DIR) + "/builder tree/sources");
    shell("cd tree && zip -qr -9 -X ../nine.zip .");
    Bytes file = buildOk("tree", "out.exe");
    uint64_t payload =
        blockField(file, pbEndOfCentralOffset) + 22 - blockField(file, pbArchiveOffset);
    EXPECT_LT(payload, fs::file_size(dir / "nine.zip"));
    RunResult v = run("unzip -v " + sh((dir / "out.exe").string()) + " sub/deeper/noise.bin");
    EXPECT_NE(v.output.find("Stored"), std::string::npos) << v.output;
}

} // namespace
