// The mark of the web: the Zone.Identifier stream of the program's own file
// goes to every file a run writes, on Windows NT, where the file systems keep
// streams; where they do not, or on Windows 9x, nothing changes and nothing
// fails.
#include "test_run.h"
#include "extract_fixture.h"

namespace {

const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.com/a.exe\r\n";

class ZoneMark : public ExtractFixture {
  protected:
    void SetUp() override {
        ExtractFixture::SetUp();
        onNt();
    }

    void onNt() { lookUpWideCalls(&testRun.wide, 0x23F00206); }

    // C:\TEST.ZIP with its stream, on a drive that keeps streams.
    void markArchive(const std::string& stream) {
        host::keepStreams('C', true);
        std::ofstream(root / "TEST.ZIP:Zone.Identifier", std::ios::binary) << stream;
    }

    // The host files below out that hold a file's stream, by the file's name.
    std::map<std::string, std::string> marks() {
        std::map<std::string, std::string> found;
        for (auto& e : fs::recursive_directory_iterator(out())) {
            std::string rel = fs::relative(e.path(), out()).generic_string();
            size_t colon = rel.find(":Zone.Identifier");
            if (colon == std::string::npos) continue;
            Bytes bytes = readBytes(e.path());
            found[rel.substr(0, colon)] = std::string(bytes.begin(), bytes.end());
        }
        return found;
    }

    // The archive's files without their streams, as they would be unmarked.
    Tree filesOnly() {
        Tree tree;
        for (auto& [name, bytes] : readTree(out()))
            if (name.find(':') == std::string::npos) tree[name] = bytes;
        return tree;
    }
};

const std::vector<std::string> names = {"top.txt", "dir/", "dir/inner.txt", "Ελληνικά.txt",
                                        "Кириллица/файл.txt"};

TEST_F(ZoneMark, EveryFileTheRunWritesGetsTheProgramsMarkAfterItsData) {
    markArchive(mark);
    Bytes zip = zipfileInOrder(names);
    EXPECT_EQ(run(zip), 0) << lastBox();
    // Files of either road, in folders or not; folders get none.
    std::map<std::string, std::string> expected;
    for (const std::string& name : names)
        if (name.back() != '/') expected[name] = mark;
    EXPECT_EQ(marks(), expected);
    Tree files = filesOnly();
    for (const std::string& name : names) {
        if (name.back() != '/') {
            EXPECT_EQ(files[name], Bytes(name.begin(), name.end()));
        }
    }
    // Each file's stream is made once its data is written: the next
    // creation after the file's own.
    const std::vector<host::Creation>& made = host::creations();
    for (size_t i = 0; i < made.size(); i++) {
        if (made[i].path.find(":Zone.Identifier") == std::string::npos) continue;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(made[i - 1].path + ":Zone.Identifier", made[i].path);
        EXPECT_EQ(made[i].wide, made[i - 1].wide) << made[i].path;
    }
}

// Writing a stream moves its file's time: the mark comes before the time
// stamp, and every file keeps the time its entry gives.
TEST_F(ZoneMark, TheMarkLeavesEachFileTheTimeOfItsEntry) {
    markArchive(mark);
    zipTree({{"a.txt", {'a'}}, {"sub/b.txt", {'b'}}}, "-X");
    EXPECT_EQ(run(), 0) << lastBox();
    EXPECT_EQ(marks(), (std::map<std::string, std::string>{{"a.txt", mark}, {"sub/b.txt", mark}}));
    EXPECT_EQ(modTime(out() / "a.txt"), 1234567890);
    EXPECT_EQ(modTime(out() / "sub/b.txt"), 1234567890);
}

TEST_F(ZoneMark, AFileTheRunStopsInIsMarkedToo) {
    // The CRC error leaves the file as written, with its mark.
    markArchive(mark);
    Bytes zip = zipfileInOrder({"first.txt", "bad.txt"});
    size_t at = localHeaders(zip).at(1);
    zip[at + lhCrc32] ^= 0x01;
    EXPECT_EQ(run(zip), 2);
    EXPECT_EQ(lastBox().rfind("ZIP damaged: file", 0), 0u) << lastBox();
    EXPECT_EQ(marks(),
              (std::map<std::string, std::string>{{"bad.txt", mark}, {"first.txt", mark}}));
    // A run unwound while the file is open: what was written is marked.
    nextCase();
    onNt();
    markArchive(mark);
    zip = zipfileInOrder({"first.txt", "second.txt"});
    host::failCall("_lwrite", 3); // after the first file's data and mark: the second's data
    EXPECT_EQ(run(zip), 2);
    EXPECT_TRUE(fs::exists(out() / "second.txt"));
    EXPECT_EQ(marks()["second.txt"], mark);
}

TEST_F(ZoneMark, WithoutStreamsOrAMarkNothingChangesAndNothingFails) {
    struct Case {
        const char* what;
        bool nt;
        bool marked;             // the program's file carries the stream
        bool targetKeepsStreams; // the target drive is NTFS, not FAT
    } cases[] = {
        {"no mark", true, false, true},
        {"a target without streams", true, true, false},
        {"Windows 9x", false, true, true},
    };
    Bytes zip = zipfileInOrder(names);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nextCase();
        if (c.nt) {
            onNt();
        } else {
            testRun.wide = WideCalls{};
        }
        if (c.marked) markArchive(mark);
        // The target on D:, the program's file on C:.
        fs::remove_all(root / "d");
        fs::create_directories(root / "d");
        host::mapDrive('D', (root / "d").string());
        host::keepStreams('D', c.targetKeepsStreams);
        std::strcpy(testRun.targetFolder, "D:\\out");
        Bytes only = c.nt ? zip : zipfileInOrder({"top.txt", "dir/", "dir/inner.txt"});
        EXPECT_EQ(run(only), 0) << lastBox();
        EXPECT_TRUE(host::boxes().empty());
        size_t files = 0;
        for (auto& e : fs::recursive_directory_iterator(root / "d"))
            if (e.is_regular_file()) {
                files++;
                EXPECT_EQ(e.path().string().find(':'), std::string::npos) << e.path();
            }
        EXPECT_EQ(files, c.nt ? 4u : 2u);
        // Windows 9x does not even look for the stream: the archive is the
        // one file opened.
        if (!c.nt) {
            EXPECT_EQ(host::callCount("_lopen"), 1u);
        }
    }
}

TEST_F(ZoneMark, AnEmptyStreamIsNoMarkAndALongOneIsKeptUpToItsCapacity) {
    markArchive("");
    Bytes zip = zipfileInOrder({"a.txt"});
    EXPECT_EQ(run(zip), 0) << lastBox();
    EXPECT_TRUE(marks().empty());
    nextCase();
    onNt();
    std::string longMark = mark + "ReferrerUrl=https://example.com/" + std::string(2000, 'r');
    markArchive(longMark);
    EXPECT_EQ(run(zip), 0) << lastBox();
    EXPECT_EQ(marks()["a.txt"], longMark.substr(0, zoneMarkCapacity));
}

} // namespace
