// An input ZIP is not trusted: every entry kept or deflated again is decoded
// once and must give its stated size and CRC; entries that share bytes or a
// local header, and central headers that disagree with local ones, are
// refused; and what can be known before compressing (the output's folder,
// the entry count, 4 GiB) is checked before the work starts. Each hostile
// archive is a real producer's, byte-edited at named fields.
#include "builder_fixtures.h"

using namespace builder_test;

namespace {

// Makes in.zip, then edits it at its fields (tests/support/zipmaker.py):
// central(i) and local(i) are the offsets of entry i's headers, data_of(i)
// that of its data, both(i, field, change) changes a field in both headers.
std::string edited(const std::string& make, const std::string& edit) {
    return make + " && " + zipEditCommand("in.zip", edit);
}

// The edit that sets entry i's field to change(v) in both headers.
std::string both(int i, const char* field, const std::string& change) {
    return "both(" + std::to_string(i) + ", '" + field + "', lambda v: " + change + ")\n";
}
const std::string wrongCrc = both(0, "Crc32", "v ^ 1");

// One local header and its data that two central headers name.
const std::string sharedHeader = R"(
cd, size = u32(end + erCentralOffset), u32(end + erCentralSize)
record = bytes(data[cd:cd + size])
data[cd:end] = record + record
end = cd + 2 * size
u16(end + erEntriesHere, 2); u16(end + erEntries, 2); u32(end + erCentralSize, 2 * size)
)";

// Two stored entries where the first one's data holds the second whole, its
// local header too: a few bytes that unpack many times over when nested.
const std::string overlapping = R"(
inner = local_header(b'b.txt', b'world') + b'world'
outer = local_header(b'a.txt', inner)
cd = central_header(b'a.txt', inner, 0) + central_header(b'b.txt', b'world', len(outer))
data = bytearray(outer + inner + cd + end_record(2, len(cd), len(outer + inner)))
)";

// Python's zipfile writing bytes of zeros under bzip2.
std::string bzip2Zeros(const std::string& name, size_t size) {
    return zipmakerCommand("{\"archive\": \"in.zip\", \"method\": \"bzip2\", \"entries\": "
                           "[{\"name\": " +
                           jsonText(name) + ", \"zeros\": " + std::to_string(size) + "}]}");
}

class BuilderHostileZip : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        std::string lines;
        for (int i = 0; i < 2000; i++)
            lines += "line " + std::to_string(i) + "\n";
        writeText(dir / "a.txt", lines);
        writeText(dir / "b.txt", "hello\n");
    }

    // Expects the build to be refused with message and to leave nothing behind.
    void expectRefused(const std::string& arguments, const std::string& message) {
        RunResult r = build(arguments);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
        for (auto& e : fs::recursive_directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            EXPECT_TRUE(name.rfind("out", 0) == std::string::npos &&
                        name.rfind(".tolvex", 0) == std::string::npos)
                << e.path();
        }
    }
};

TEST_F(BuilderHostileZip, EachIsRefusedWithItsReason) {
    const std::string zipDeflated = "zip -q in.zip a.txt b.txt";
    const std::string zipStored = "zip -q -0 in.zip a.txt b.txt";
    const std::string zipToPipe = "zip -q - a.txt b.txt | cat > in.zip"; // sizes in descriptors
    const std::string a = "entry \"a.txt\" is damaged: ";
    struct Case {
        std::string name, setUp, arguments, message;
    } cases[] = {
        {"a stored entry whose CRC is wrong", edited(zipStored, wrongCrc), "",
         a + "its decoded data does not match its CRC"},
        {"a deflated entry whose CRC is wrong", edited(zipDeflated, wrongCrc), "",
         a + "its decoded data does not match its CRC"},
        {"a deflated entry whose CRC is wrong, kept as it is", edited(zipDeflated, wrongCrc),
         "--keep-compressed", a + "its decoded data does not match its CRC"},
        {"a size larger than the data gives",
         edited(zipDeflated, both(0, "UncompressedSize", "v + 1")), "--keep-compressed",
         a + "it decodes to 18890 bytes, not its stated 18891"},
        {"a size smaller than the data gives",
         edited(zipDeflated, both(0, "UncompressedSize", "v - 1")), "",
         a + "it decodes to more than its stated 18889 bytes"},
        {"a stored entry whose compressed size is not its size",
         edited(zipStored, both(0, "CompressedSize", "v - 1")), "",
         a + "it is stored, but its compressed size 18889 is not its size 18890"},
        {"DEFLATE data that is damaged", edited(zipDeflated, "data[data_of(0)] = 0xFF\n"), "",
         a + "its DEFLATE data is damaged"},
        // The name goes to the terminal: its escape character is shown, not sent.
        {"a damaged entry whose name holds an escape character",
         edited(
             zipmakerCommand(R"({"archive": "in.zip", "entries": [["e\u001b[2J.txt", "text"]]})"),
             wrongCrc),
         "", "entry \"e\\x1B[2J.txt\" is damaged: its decoded data does not match its CRC"},
        {"DEFLATE data shorter than its stream",
         edited(zipDeflated, both(0, "CompressedSize", "v - 8")), "",
         a + "its DEFLATE data ends before the end of its stream"},
        {"central sizes that disagree with the local header",
         edited(zipDeflated, "u32(central(1) + chUncompressedSize, 1000)\n"), "",
         "the sizes or CRC of entry \"b.txt\" in the central directory disagree with its local "
         "header"},
        {"central sizes that lie where the local header leaves them to a descriptor",
         edited(zipToPipe,
                "u32(central(0) + chUncompressedSize, u32(central(0) + chUncompressedSize) + 5)\n"),
         "", a + "it decodes to 18890 bytes, not its stated 18895"},
        {"two central headers sharing one local header",
         edited("zip -q in.zip a.txt", sharedHeader), "",
         "entries \"a.txt\" and \"a.txt\" share one local header"},
        {"an entry's data holding the next entry", edited("zip -q in.zip b.txt", overlapping), "",
         "the data of entry \"a.txt\" overlaps entry \"b.txt\""},
        {"a bomb through --recompress",
         edited(bzip2Zeros("bomb.bin", 64 << 20), both(0, "UncompressedSize", "1000")),
         "--recompress",
         "cannot recompress entry \"bomb.bin\" (compression method 12, bzip2): it decodes to more "
         "than its stated 1000 bytes"},
        // Checked before any entry is decoded: the sizes alone say it.
        {"sizes that unpack to more than 4 GiB",
         edited(zipDeflated,
                both(0, "UncompressedSize", "3 << 30") + both(1, "UncompressedSize", "3 << 30")),
         "", "the input unpacks to 6442450944 bytes; the extractor unpacks at most 4 GiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell("rm -f in.zip && " + c.setUp);
        expectRefused(c.arguments + " -o out.exe in.zip", c.message);
    }
}

// The same archives, untouched, build: the checks refuse only what is wrong.
TEST_F(BuilderHostileZip, TheUntouchedArchivesBuild) {
    for (const std::string& make :
         {std::string("zip -q in.zip a.txt b.txt"), std::string("zip -q -0 in.zip a.txt b.txt"),
          std::string("zip -q - a.txt b.txt | cat > in.zip")}) {
        SCOPED_TRACE(make);
        shell("rm -f in.zip out.exe && " + make);
        buildOk("in.zip");
        RunResult test = run(sh(TOLVEX_BUILD_EXE) + " --test " + sh((dir / "out.exe").string()));
        EXPECT_EQ(test.exitCode, 0) << test.output;
    }
}

// A deflated entry is deflated again when that makes it smaller, unless
// --keep-compressed; either way it unpacks to the same bytes.
TEST_F(BuilderHostileZip, DeflatedEntriesAreDeflatedAgainWhenSmaller) {
    shell("zip -q -X -1 in.zip a.txt");
    Bytes again = buildOk("in.zip", "again.exe");
    Bytes kept = buildOk("in.zip", "kept.exe", "--keep-compressed");
    Bytes input = readBytes(dir / "in.zip");
    EXPECT_LT(again.size(), kept.size());
    // Kept: the input's compressed bytes stand in the built file as they are.
    uint32_t size = u32(input, lhCompressedSize);
    size_t data = localDataAt(input, 0);
    Bytes original(input.begin() + long(data), input.begin() + long(data + size));
    EXPECT_NE(std::search(kept.begin(), kept.end(), original.begin(), original.end()), kept.end());
    shell("rm -rf x y && unzip -qq again.exe -d x && unzip -qq kept.exe -d y && cmp x/a.txt a.txt "
          "&& cmp y/a.txt a.txt");
}

// What can be known before compressing fails the build at once, before any
// entry is decoded: here the damaged entry would be refused too, later.
TEST_F(BuilderHostileZip, WhatCanBeKnownIsCheckedBeforeTheWork) {
    shell(edited("zip -q in.zip a.txt b.txt", wrongCrc));
    writeText(dir / "file", "");
    struct Case {
        std::string name, arguments, message;
    } cases[] = {
        {"an output folder that is not there", "-o missing/out.exe in.zip",
         "cannot write missing/out.exe: the folder missing does not exist"},
        {"an output folder that is a file", "-o file/out.exe in.zip",
         "cannot write file/out.exe: file is not a folder"},
        {"an output that is a folder", "-o . in.zip", "cannot write .: it is a folder"},
        {"a text over its limit", "--info " + std::string(600, 'x') + " -o out.exe in.zip",
         "at most 511"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(c.arguments, c.message);
    }
}

// More files than a plain end record counts are refused before any is read.
TEST_F(BuilderHostileZip, MoreThan65534FilesAreRefusedBeforeTheWork) {
    python("import os\n"
           "os.makedirs('many')\n"
           "for i in range(65535): open('many/%05d' % i, 'w').close()\n");
    expectRefused("-o out.exe many",
                  "the input has 65535 entries; the extractor reads at most 65534");
}

} // namespace
