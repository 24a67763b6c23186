// The archive walk over archives made by real producers: whole trees come out
// byte for byte with their times, the signature table, truncations and names.
#include "test_run.h"
#include "extract_fixture.h"

namespace {

// Stops at the opening '<': the truncation test appends the number of the failed read and a
// closing '>'.
const std::string readErrorText =
    "Error reading C:\\TEST.ZIP.  Possible cause: bad disk or file transfer error. <";

// Five files and three folders. The file sizes cover nothing at all, exact multiples of 2048, and
// 5000, which leaves 904 bytes after two blocks of 2048. The last name is 198 letters plus ".x",
// 200 bytes, the longest that NamesOf200BytesPassAnd201AreRefused lets through.
Tree sampleTree() {
    return {
        {"empty.txt", {}},
        {"a/", {}},
        {"a/b/", {}},
        {"a/b/deep.bin", patternBytes(3 * 2048, 1)},
        {"a/one.bin", patternBytes(2048, 2)},
        {"a/odd.bin", patternBytes(5000, 3)},
        {"a/empty-folder/", {}},
        {std::string(200 - 2, 'n') + ".x", patternBytes(10, 4)},
    };
}

class Walk : public ExtractFixture {};

// Compares the whole tree, so a surplus file fails as surely as a missing one. Times are checked
// for files only; a folder's time is not looked at.
void expectTreeAndTimes(const fs::path& out, const Tree& expected, bool withEmptyFolders) {
    Tree got = readTree(out);
    Tree want = expected;
    // Only this folder goes: "a/" and "a/b/" hold files, so they must appear even when the archive
    // has no entries for them.
    if (!withEmptyFolders) want.erase("a/empty-folder/");
    EXPECT_EQ(got, want);
    for (auto& [name, data] : want) {
        if (name.back() != '/') {
            // The same number must be given to writeTree when the tree is made. It is an even
            // second, which the two-second steps of a ZIP entry's DOS time can hold.
            EXPECT_EQ(modTime(out / name), 1234567890) << name;
        }
    }
}

TEST_F(Walk, InfoZipStoredTreeComesOutByteForByteWithItsTimes) {
    struct Case {
        const char* options;
        bool folderEntries;
    } cases[] = {{"", true}, {"-X", true}, {"-X -D", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        nextCase();
        // Info-ZIP's zip adds to an archive that is already there, so folder entries from an
        // earlier case could otherwise survive into the "-D" case.
        fs::remove(archive);
        fs::remove_all(work());
        zipTree(sampleTree(), c.options);
        ASSERT_EQ(run(), 0) << lastBox();
        EXPECT_TRUE(host::boxes().empty()) << lastBox();
        // Folders are not counted: the tree has eight entries, but the count is 5 with or without
        // folder entries.
        EXPECT_EQ(testRun.filesDone, 5);
        // Without folder entries, an empty folder has nothing in the archive.
        expectTreeAndTimes(out(), sampleTree(), c.folderEntries);
    }
}

TEST_F(Walk, PythonStoredTreeComesOutByteForByte) {
    writeTree(work(), sampleTree(), 1234567890);
    shell(work(), zipmakerCommand("{\"archive\": " + jsonText(archive.string()) +
                                  ", \"tree\": \".\", \"folders\": true}"));
    ASSERT_EQ(run(), 0) << lastBox();
    expectTreeAndTimes(out(), sampleTree(), true);
}

// Python zipfile with data descriptors; the local headers then carry zeros,
// which this extractor cannot use, so `fill` copies the true values in from the
// central directory.
Bytes descriptorArchive(ExtractFixture& f, bool fill) {
    // Written through a stream without seek or tell, as to a pipe.
    std::string hellos;
    // 500 times 6 bytes makes 3000 bytes for x.txt.
    for (int i = 0; i < 500; i++)
        hellos += "hello ";
    shell(f.work(),
          zipmakerCommand("{\"archive\": \"d.zip\", \"stream\": true, "
                          "\"date\": [2009, 2, 13, 23, 31, 30], \"entries\": [[\"x.txt\", \"" +
                          hellos + "\"], [\"e.txt\", \"\"], [\"y/z.txt\", \"world\"]]}"));
    Bytes zip = readBytes(f.work() / "d.zip");
    if (fill) {
        std::vector<size_t> central = centralHeaders(zip);
        for (size_t c : central) {
            // The archive starts at byte 0 of the buffer, so the stored offset serves directly as
            // an index.
            size_t local = fieldU32(zip, c + chLocalHeaderOffset);
            EXPECT_EQ(fieldU16(zip, local + lhBitFlags) & entryFlagDescriptor, entryFlagDescriptor);
            // The three 4-byte fields lie side by side in the same order in both headers, so one
            // run of 12 bytes moves them. The descriptor flag stays set and the descriptors stay
            // in place, so the walk still has to step over them.
            for (size_t field = 0; field < 12; field++) // CRC-32, sizes
                zip[local + lhCrc32 + field] = zip[c + chCrc32 + field];
        }
    }
    return zip;
}

TEST_F(Walk, DataDescriptorsAreSkippedAfterTheirEntries) {
    Bytes zip = descriptorArchive(*this, true);
    ASSERT_EQ(run(zip), 0) << lastBox();
    // "y/" is expected although the archive has no entry for it: the path of y/z.txt brings it
    // about. The content of x.txt is filled in below.
    Tree want = {{"x.txt", {}}, {"e.txt", {}}, {"y/", {}}, {"y/z.txt", {'w', 'o', 'r', 'l', 'd'}}};
    std::string hello;
    for (int i = 0; i < 500; i++)
        hello += "hello ";
    want["x.txt"] = Bytes(hello.begin(), hello.end());
    EXPECT_EQ(readTree(out()), want);
    EXPECT_EQ(testRun.filesDone, 3);
}

TEST_F(Walk, StreamedDescriptorsWithZeroLocalSizesEndInTheInvalidHeaderMessage) {
    Bytes zip = descriptorArchive(*this, false);
    EXPECT_EQ(run(zip), 2);
    EXPECT_EQ(lastBox(), "Invalid ZIP header.  Possible cause: file transfer error.");
}

// Two stored files, as Info-ZIP writes them.
Bytes twoFileArchive(ExtractFixture& f) {
    // "-D" leaves out folder entries and both names are at the top level, so the tests can compare
    // the number of paths under out with the number of files.
    f.zipTree({{"f1.txt", patternBytes(300, 5)}, {"f2.txt", patternBytes(40, 6)}}, "-X -D");
    return readBytes(f.archive);
}

TEST_F(Walk, SignatureTableOfASingleFileArchive) {
    Bytes zip = twoFileArchive(*this);
    size_t central = centralHeaders(zip).front();
    // A prefix moves every record by four bytes while the offsets in the central directory stay as
    // they were. The case that still extracts both files shows that the walk does not depend on
    // those offsets.
    auto withPrefix = [&](std::vector<uint8_t> prefix) {
        Bytes b = prefix;
        b.insert(b.end(), zip.begin(), zip.end());
        return b;
    };
    Bytes damagedCentral = zip;
    // The fourth signature byte, turning 'P' 'K' 1 2 into an unknown signature. Both files come
    // earlier in the archive, so they are out before the run fails.
    damagedCentral[central + 3] = 0x09;
    // An end record without a comment is 22 bytes. This one still states two entries, yet the run
    // succeeds with none: the stated count is not held against the files done.
    Bytes endOnly(zip.end() - 22, zip.end());
    struct Case {
        const char* what;
        Bytes archive;
        int code;
        int files;
    } cases[] = {
        {"temporary spanning marker first", withPrefix({'P', 'K', '0', '0'}), 0, 2},
        {"spanning marker first", withPrefix({'P', 'K', 7, 8}), 2, 0},
        {"unknown signature first", withPrefix({'P', 'K', 9, 9}), 2, 0},
        {"damaged central header after the files", damagedCentral, 2, 2},
        {"only an end record", endOnly, 0, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        nextCase();
        EXPECT_EQ(run(c.archive), c.code);
        EXPECT_EQ(testRun.filesDone, c.files);
        if (c.code) {
            EXPECT_EQ(lastBox(), "Invalid ZIP header.  Possible cause: file transfer error.");
        } else {
            EXPECT_TRUE(host::boxes().empty());
        }
        EXPECT_EQ(readTree(out()).size(), size_t(c.files));
    }
}

TEST_F(Walk, TruncationGivesTheReadErrorOfTheCutRead) {
    // Each cut keeps the bytes before `length`. The signature is read apart from the rest of its
    // record, hence the "+ 4" in the offsets: a central header has 42 more fixed bytes and is cut
    // after 41, an end record has 18 and is cut after 17.
    Bytes zip = twoFileArchive(*this);
    size_t second = localHeaders(zip).at(1);
    size_t data = localDataAt(zip, second);
    size_t central = centralHeaders(zip)[0];
    size_t end = zip.size() - 22;
    struct Case {
        const char* where;
        size_t length;
        int code;
        unsigned filesDone;
    } cases[] = {
        {"at a record boundary", second, 9, 1},
        {"inside a local header", second + 4 + 10, 4, 1},
        {"inside a name", second + 30 + 3, 1, 1},
        {"inside data", data + 20, 2, 1},
        // Both files are out before the directory is read.
        {"inside the fixed part of a central header", central + 4 + 41, 6, 2},
        {"right after a central header's signature", central + 4, 6, 2},
        {"inside a central header's name", central + 46 + 2, 1, 2},
        {"inside the end record", end + 4 + 17, 7, 2},
        {"right after the end record's signature", end + 4, 7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        nextCase();
        // The run returns 2 for every cut; only the number in the message tells which read came up
        // short.
        EXPECT_EQ(run(Bytes(zip.begin(), zip.begin() + long(c.length))), 2);
        EXPECT_EQ(lastBox(), readErrorText + std::to_string(c.code) + ">");
        // Compared as a whole, so the box has the error icon and, MB_OK being 0, just an OK
        // button.
        EXPECT_EQ(host::boxes().back().style, UINT(MB_ICONERROR));
        EXPECT_EQ(host::boxes().back().caption, "Tolvex Self-Extractor");
        // A file cut inside its data is not counted: with 20 of the 40 bytes of f2.txt there, the
        // count stays at 1.
        EXPECT_EQ(testRun.filesDone, c.filesDone);
    }
}

TEST_F(Walk, NamesOf200BytesPassAnd201AreRefused) {
    // The two lengths on either side of the limit; the entry is otherwise the same.
    for (size_t length : {200u, 201u}) {
        SCOPED_TRACE(length);
        nextCase();
        shell(work(), zipmakerCommand("{\"archive\": \"n.zip\", \"entries\": [[\"" +
                                      std::string(length, 'L') + "\", \"x\"]]}"));
        int code = run(readBytes(work() / "n.zip"));
        if (length == 200) {
            EXPECT_EQ(code, 0) << lastBox();
            EXPECT_TRUE(fs::exists(out() / std::string(200, 'L')));
        } else {
            EXPECT_EQ(code, 2);
            EXPECT_EQ(lastBox(), "Zip contains filenames longer than are allowed by\nWindows. "
                                 "Tolvex Self-Extractor cannot process this\nZip file.");
            // Not even the target folder may be there, so the name has to be refused before any
            // folder is made. The 200-byte case made that folder, so this also needs it cleared
            // between the cases.
            EXPECT_FALSE(fs::exists(out()));
        }
    }
}

} // namespace
