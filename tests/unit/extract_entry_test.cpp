// The entry pipeline: the overwrite question, CRC-32 failures, short writes,
// time stamps with their clamps, unsafe entry names and entries whose data runs
// past their size.
#include "test_run.h"
#include "extract_fixture.h"
#include "inflate_support.h"

namespace {

class Entry : public ExtractFixture {
  protected:
    // Three stored files, made by Python zipfile in this order, stamped 2009-02-13 23:31:30.
    Bytes threeFiles() {
        shell(work(), zipmakerCommand(R"({"archive": "three.zip", "date": [2009, 2, 13, 23, 31, 30],
            "entries": [["first.txt", "1"], {"name": "second.bin", "file": "second.bin"},
                        ["third.txt", "3"]]})"));
        return readBytes(work() / "three.zip");
    }
    void SetUp() override {
        ExtractFixture::SetUp();
        writeBytes(work() / "second.bin", patternBytes(5000, 7));
    }
    size_t localNamed(const Bytes& zip, const std::string& name) {
        for (size_t at : localHeaders(zip))
            if (localNameAt(zip, at) == name) return at;
        ADD_FAILURE() << name;
        return 0;
    }
};

TEST_F(Entry, OverwriteQuestionYesNoCancel) {
    Bytes zip = threeFiles();
    const Bytes old = {'o', 'l', 'd'};
    struct Case {
        int answer;
        int code;
        Bytes second; // second.bin afterwards
        bool thirdWritten;
    } cases[] = {
        {IDYES, 0, patternBytes(5000, 7), true},
        {IDNO, 0, old, true},
        {IDCANCEL, 1, old, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        nextCase();
        writeBytes(out() / "second.bin", old);
        host::answerNextBox(c.answer);
        EXPECT_EQ(run(zip), c.code);
        ASSERT_GE(host::boxes().size(), 1u);
        EXPECT_EQ(host::boxes()[0].text,
                  "File C:\\out\\second.bin already exists.  Overwrite file?");
        EXPECT_EQ(host::boxes()[0].style, UINT(MB_YESNOCANCEL));
        EXPECT_EQ(host::boxes().size(), 1u) << lastBox();
        EXPECT_EQ(readBytes(out() / "second.bin"), c.second);
        EXPECT_EQ(fs::exists(out() / "third.txt"), c.thirdWritten);
    }
    // With the option set, nothing is asked.
    nextCase();
    writeBytes(out() / "second.bin", old);
    testRun.overwriteAll = 1;
    EXPECT_EQ(run(zip), 0);
    EXPECT_TRUE(host::boxes().empty());
    EXPECT_EQ(readBytes(out() / "second.bin"), patternBytes(5000, 7));
}

TEST_F(Entry, AFolderByTheFilesNameIsAskedAboutThenCannotBeCreated) {
    Bytes zip = threeFiles();
    fs::create_directories(out() / "second.bin");
    host::answerNextBox(IDYES);
    EXPECT_EQ(run(zip), 2);
    EXPECT_EQ(boxTexts(),
              (std::vector<std::string>{"File C:\\out\\second.bin already exists.  Overwrite file?",
                                        "Can't create output file: C:\\out\\second.bin"}));
}

TEST_F(Entry, CrcMismatchLeavesTheCompleteStampedFile) {
    Bytes zip = threeFiles();
    size_t at = localNamed(zip, "second.bin");
    uint32_t real = fieldU32(zip, at + lhCrc32);
    setU32(zip, at + lhCrc32, 0x0BADC0DE);
    EXPECT_EQ(run(zip), 2);
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "ZIP damaged: file C:\\out\\second.bin: Bad CRC %08x (should be 0badc0de).  "
                  "Possible cause: file transfer error.",
                  real);
    EXPECT_EQ(lastBox(), expected);
    EXPECT_EQ(readBytes(out() / "second.bin"), patternBytes(5000, 7));
    EXPECT_EQ(modTime(out() / "second.bin"), 1234567890);
    EXPECT_EQ(host::openFiles(), 1); // only the archive
    EXPECT_EQ(testRun.outputFile, 0);
}

TEST_F(Entry, ShortWriteIsTheWriteErrorAndLeavesThePartialFile) {
    Bytes zip = threeFiles();
    writeBytes(archive, zip);
    host::shortenCall("_lwrite", 2, 100); // first.txt's only write, then second.bin's first
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(lastBox(), "Error writing to C:\\out\\second.bin.  Possible cause: disk full.");
    EXPECT_EQ(readBytes(out() / "second.bin").size(), 100u);
    EXPECT_EQ(testRun.outputFile, 0);
}

TEST_F(Entry, TimeStampsAreClampedIntoRange) {
    Bytes zip = threeFiles();
    size_t at = localNamed(zip, "first.txt");
    struct Case {
        uint16_t time, date;
        const char* stamped; // UTC, the host's local time offset being 0
    } cases[] = {
        {uint16_t(23 << 11 | 59 << 5 | 31), uint16_t(29 << 9 | 2 << 5 | 13), "2009-02-13 23:59:58"},
        {uint16_t(12 << 11), uint16_t(29 << 9 | 13 << 5 | 5), "2009-12-05 12:00:00"},
        {uint16_t(12 << 11), uint16_t(29 << 9 | 0 << 5 | 0), "2009-01-01 12:00:00"},
        {uint16_t(31 << 11 | 63 << 5 | 30), uint16_t(29 << 9 | 3 << 5 | 1), "2009-03-01 23:59:58"},
    };
    for (const Case& c : cases) {
        nextCase();
        setU16(zip, at + 10, c.time);
        setU16(zip, at + 12, c.date);
        EXPECT_EQ(run(zip), 0) << lastBox();
        time_t t = modTime(out() / "first.txt");
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::gmtime(&t));
        EXPECT_STREQ(text, c.stamped);
    }
}

// Python zipfile writes names exactly as given: one archive of each list of
// names, all made by one run of the interpreter.
std::vector<Bytes> archivesWithNames(ExtractFixture& f,
                                     const std::vector<std::vector<std::string>>& lists) {
    std::string descriptions;
    for (size_t i = 0; i < lists.size(); i++) {
        std::string entries;
        for (const std::string& n : lists[i])
            entries += (entries.empty() ? "" : ", ") +
                       (n.ends_with('/') ? jsonText(n) : "[" + jsonText(n) + ", \"data\"]");
        descriptions += std::string(i ? ", " : "") + "{\"archive\": \"u" + std::to_string(i) +
                        ".zip\", \"entries\": [" + entries + "]}";
    }
    shell(f.work(), zipmakerCommand("[" + descriptions + "]"));
    std::vector<Bytes> archives;
    for (size_t i = 0; i < lists.size(); i++) {
        std::string name = "u"; // appended piece by piece: gcc 12 warns on "u" + ... here
        name += std::to_string(i);
        name += ".zip";
        archives.push_back(readBytes(f.work() / name));
    }
    return archives;
}

Bytes archiveWithNames(ExtractFixture& f, const std::vector<std::string>& names) {
    return archivesWithNames(f, {names}).front();
}

TEST_F(Entry, UnsafeNamesAreRefusedBeforeAnythingIsCreated) {
    struct Case {
        std::string name;
        int patchAt = -1; // this byte of the name becomes `patch`
        uint8_t patch = 0;
    } cases[] = {
        {"../x.txt"},         {"a/../../x.txt"}, {"a\\..\\..\\x.txt"},  {"../up/"},
        {"a/.. /x.txt"},      {"a/.../x.txt"},   {"C:x.txt"},           {"x.txt:stream"},
        {"//server/share/x"}, {"\\\\server\\x"}, {"/\\x.txt"},          {"CON"},
        {"nul.txt"},          {"con .txt"},      {"a/Prn./b.txt"},      {"aux/"},
        {"CONIN$"},           {"conout$.log"},   {"d/com1.txt"},        {"LPT9"},
        {"COM0", 3, 0xB9},    {"lpt0", 3, 0xB3}, {"Com0.txt", 3, 0xB2}, {"x/yZ/", 3, 0},
    };
    std::vector<std::vector<std::string>> lists;
    for (const Case& c : cases)
        lists.push_back({"ok/", "ok/first.txt", c.name});
    std::vector<Bytes> archives = archivesWithNames(*this, lists);
    for (size_t k = 0; k < std::size(cases); k++) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        nextCase();
        fs::remove_all(work());
        fs::create_directories(work());
        Bytes zip = archives[k];
        size_t at = localHeaders(zip).at(2);
        std::string shown = c.name;
        if (c.patchAt >= 0) {
            zip[at + 30 + size_t(c.patchAt)] = c.patch;
            shown[size_t(c.patchAt)] = char(c.patch);
            if (!c.patch) shown.resize(size_t(c.patchAt)); // shown up to its NUL
        }
        EXPECT_EQ(run(zip), 2);
        EXPECT_EQ(lastBox(), "Unsafe file name in Zip file: " + shown +
                                 "\nIt would be written outside the chosen folder or to a "
                                 "device; unzip operation cancelled.");
        EXPECT_EQ(readTree(out()),
                  (Tree{{"ok/", {}}, {"ok/first.txt", Bytes{'d', 'a', 't', 'a'}}}));
        EXPECT_TRUE(strayFiles().empty()) << strayFiles().front();
    }
}

TEST_F(Entry, SafeLookalikesAreExtracted) {
    std::vector<std::string> names = {"a..b.txt", "..x", "x..",   "./dot.txt",    "console.txt",
                                      "com10",    "lpt", "nul_x", "a/CONx/b.txt", "COM1x"};
    Bytes zip = archiveWithNames(*this, names);
    EXPECT_EQ(run(zip), 0) << lastBox();
    EXPECT_EQ(testRun.filesDone, int32_t(names.size()));
    EXPECT_TRUE(strayFiles().empty());
}

// A path too long for the target folder is refused with a message of its own
// that names the entry, not with the unsafe-name message (which would send the
// user looking for a name that leaves the folder), for a file and a folder.
TEST_F(Entry, TargetPathsThatDoNotFitAreRefusedAsTooLong) {
    // 260-character target folder; with a short name the path needs 264 bytes.
    const std::string target = "C:\\" + std::string(257, 't');
    for (const std::string name : {"abc", "abc/"}) {
        SCOPED_TRACE(name);
        nextCase();
        fs::remove_all(work());
        fs::create_directories(work());
        Bytes zip = archiveWithNames(*this, {name});
        std::strcpy(testRun.targetFolder, target.c_str());
        EXPECT_EQ(run(zip), 2);
        EXPECT_EQ(lastBox(), "The path of " + name +
                                 " in the chosen folder is too long; unzip operation cancelled.");
        EXPECT_EQ(host::callsNamed("CreateDirectoryA").size(), 0u);
        EXPECT_EQ(host::callCount("_lcreat"), 0u);
    }
}

uint32_t crcOf(const Bytes& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; k++)
            crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// A deflated entry whose stream starts with a match at distance 32,768: the
// window still holds the end of the entry before it, and the entry would carry
// those bytes. Its header claims them (CRC and size), or claims what the
// stream writes before the match (nothing): either way the entry ends with the
// CRC message and never holds the first entry's bytes.
TEST_F(Entry, DeflatedEntryCopyingThePreviousEntrysBytesFails) {
    const Bytes first = patternBytes(40000, 3);
    // The window after the first entry: its last pass, bytes 32,768 on, at the start.
    const Bytes stolen(first.begin() + 32768, first.begin() + 32768 + 258);
    inflate_test::BitWriter w;
    w.putBits(1, 1); // the last block, with the fixed code
    w.putBits(1, 2);
    inflate_test::fixedLiteralCode().put(w, 285); // length 258
    inflate_test::fixedDistanceCode().put(w, 29); // distance 24,577 + 8,191
    w.putBits(8191, 13);
    inflate_test::fixedLiteralCode().put(w, 256);
    writeBytes(work() / "first.bin", first);
    writeBytes(work() / "stream.bin", w.bytes);
    shell(work(), zipmakerCommand(R"({"archive": "two.zip", "entries": [
        {"name": "first.bin", "file": "first.bin", "method": "deflated"},
        {"name": "second.bin", "file": "stream.bin"}]})"));
    const Bytes stored = readBytes(work() / "two.zip");
    struct Case {
        const char* claim;
        Bytes claimed;
    } cases[] = {{"the first entry's bytes", stolen}, {"the output before the match", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claim);
        nextCase();
        Bytes zip = stored;
        size_t local = localNamed(zip, "second.bin");
        size_t central = centralHeaders(zip).at(1);
        for (size_t methodAt : {local + lhMethod, central + chMethod})
            setU16(zip, methodAt, methodDeflated);
        for (size_t crcAt : {local + lhCrc32, central + chCrc32})
            setU32(zip, crcAt, crcOf(c.claimed));
        for (size_t sizeAt : {local + lhUncompressedSize, central + chUncompressedSize})
            setU32(zip, sizeAt, uint32_t(c.claimed.size()));
        EXPECT_EQ(run(zip), 2);
        EXPECT_EQ(lastBox().rfind("ZIP damaged: file C:\\out\\second.bin: Bad CRC ", 0), 0u)
            << lastBox();
        EXPECT_EQ(readBytes(out() / "first.bin"), first);
        EXPECT_TRUE(readBytes(out() / "second.bin").empty());
    }
}

TEST_F(Entry, DataPastTheUncompressedSizeIsNeverWritten) {
    Bytes zip = threeFiles();
    size_t at = localNamed(zip, "second.bin");
    // The header claims 3000 bytes; the stored data holds 5000.
    setU32(zip, at + lhUncompressedSize, 3000);
    EXPECT_EQ(run(zip), 2);
    EXPECT_EQ(lastBox().rfind("ZIP damaged: file C:\\out\\second.bin: Bad CRC ", 0), 0u)
        << lastBox();
    Bytes data = patternBytes(5000, 7);
    EXPECT_EQ(readBytes(out() / "second.bin"), Bytes(data.begin(), data.begin() + 3000));
    EXPECT_FALSE(fs::exists(out() / "third.txt"));

    // Exactly as many bytes as claimed is a valid entry, also at a buffer boundary.
    nextCase();
    fs::remove_all(work());
    zipTree({{"k.bin", patternBytes(4096, 9)}}, "-X -D");
    EXPECT_EQ(run(readBytes(archive)), 0) << lastBox();
    EXPECT_EQ(readBytes(out() / "k.bin"), patternBytes(4096, 9));
}

// A stored entry goes to its file in full 2 KiB writes and one last partial
// one, whatever the size, and comes out whole.
TEST_F(Entry, StoredDataIsWrittenInPiecesOf2048Bytes) {
    for (size_t size : {size_t(1), size_t(2047), size_t(2048), size_t(2049), size_t(3 * 2048),
                        size_t(3 * 2048 + 5)}) {
        SCOPED_TRACE(size);
        nextCase();
        fs::remove_all(work());
        Bytes data = patternBytes(size, 5);
        zipTree({{"s.bin", data}}, "-X");
        EXPECT_EQ(run(readBytes(archive)), 0) << lastBox();
        EXPECT_EQ(readBytes(out() / "s.bin"), data);
        EXPECT_EQ(host::callCount("_lwrite"), (size + 2047) / 2048);
    }
}

} // namespace
