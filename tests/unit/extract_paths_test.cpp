// Target paths and folders: joining names with the target folder, the folder
// chain on drives, shares and bare drives, the default target folder, and the
// double-byte test.
#include "test_run.h"
#include "extract_fixture.h"

namespace {

class Paths : public ExtractFixture {
  protected:
    Bytes zipInOrder(const std::vector<std::string>& names) { return zipfileInOrder(names); }
};

TEST_F(Paths, BuildTargetPathJoinsAndConvertsSeparators) {
    struct Case {
        const char* target;
        const char* name;
        const char* path;
    } cases[] = {
        {"C:\\out", "a/b.txt", "C:\\out\\a\\b.txt"},
        {"C:\\out", "/a/b.txt", "C:\\out\\a\\b.txt"},
        {"C:\\out", "a\\b.txt", "C:\\out\\a\\b.txt"},
        {"C:\\out\\", "a/b.txt", "C:\\out\\a\\b.txt"},
        {"C:\\out/", "a/b.txt", "C:\\out\\a\\b.txt"},
        {"C:", "b.txt", "C:\\b.txt"},
        {"\\\\server\\share\\out", "b.txt", "\\\\server\\share\\out\\b.txt"},
    };
    for (const Case& c : cases) {
        std::strcpy(testRun.targetFolder, c.target);
        std::strcpy(testRun.entryName, c.name);
        buildTargetPath(&testRun);
        EXPECT_STREQ(testRun.entryName, c.path) << c.target << " + " << c.name;
    }
}

TEST_F(Paths, SmallHelpers) {
    EXPECT_STREQ(fileNamePart("abc"), "abc");
    EXPECT_STREQ(fileNamePart("\\abc"), "\\abc");
    EXPECT_STREQ(fileNamePart("C:\\x/y.txt"), "y.txt");
    EXPECT_STREQ(fileNamePart("C:\\x\\"), "");
    struct Case {
        const char* in;
        const char* appended;
        const char* trimmed;
    } cases[] = {
        {"", "\\", ""},
        {"C:", "C:\\", "C:"},
        {"C:\\", "C:\\", "C:\\"},
        {"C:\\TEMP\\", "C:\\TEMP\\", "C:\\TEMP"},
        {"C:\\TEMP\\\\", "C:\\TEMP\\\\", "C:\\TEMP\\\\"},
        {"C:\\TEMP/", "C:\\TEMP/", "C:\\TEMP/"},
    };
    for (const Case& c : cases) {
        char a[32], t[32];
        std::strcpy(a, c.in);
        std::strcpy(t, c.in);
        appendSeparator(a);
        trimTrailingSeparator(t);
        EXPECT_STREQ(a, c.appended) << c.in;
        EXPECT_STREQ(t, c.trimmed) << c.in;
    }
}

TEST_F(Paths, FolderChainsOnDrivesSharesAndBareDrives) {
    fs::path share = root / "share";
    fs::create_directories(share);
    host::mapShare("\\\\server\\share", share.string());
    zipTree({{"a/b/c.txt", {'c'}}}, "-X -D");
    struct Case {
        const char* target;
        fs::path file; // where a/b/c.txt must appear
    } cases[] = {
        {"C:\\out", root / "out/a/b/c.txt"},
        {"C:\\out\\new\\deeper", root / "out/new/deeper/a/b/c.txt"},
        {"\\\\server\\share\\out", share / "out/a/b/c.txt"},
        {"C:", root / "a/b/c.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        nextCase();
        host::mapShare("\\\\server\\share", share.string());
        std::strcpy(testRun.targetFolder, c.target);
        EXPECT_EQ(run(), 0) << lastBox();
        EXPECT_EQ(readBytes(c.file), Bytes{'c'});
        EXPECT_TRUE(fs::is_regular_file(c.file));
    }
    // The server and share names are never tested or created.
    for (auto& call : host::callsNamed("CreateDirectoryA"))
        EXPECT_EQ(call.text.find("\\\\server\\share\\"), std::string::npos);
}

TEST_F(Paths, InvalidDriveAndUncreatableFolderAreFatal) {
    zipTree({{"a/b/c.txt", {'c'}}}, "-X -D");
    std::strcpy(testRun.targetFolder, "Q:\\out");
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(lastBox(), "Drive Q is not a valid drive, unzip operation cancelled.");

    nextCase();
    std::strcpy(testRun.targetFolder, "C:\\out");
    host::failPath("CreateDirectoryA", "C:\\out\\a\\b");
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(lastBox(), "Could not create \"C:\\out\\a\\b\" - unzip operation cancelled.");
    EXPECT_TRUE(fs::is_directory(out() / "a"));
    EXPECT_FALSE(fs::exists(out() / "a/b"));
}

// A folder whose search finds nothing (its parent cannot be listed) and whose
// creation fails because it is there: a folder counts as made, on the code
// page's road and the wide one; a file of that name is still the error.
TEST_F(Paths, AFolderTheSearchCannotFindIsTakenAsMade) {
    struct Case {
        const char* what;
        bool wide;          // the entry's name is UTF-8 on Windows NT
        bool folderThere;   // else a file of the folder's name is there
        const char* name;   // the entry
        const char* hidden; // the folder the search cannot see
    } cases[] = {
        {"a folder, code page", false, true, "a/b.txt", "C:\\out\\a"},
        {"a folder, wide", true, true, "ä/b.txt", "C:\\out\\ä"},
        {"a file, code page", false, false, "a/b.txt", "C:\\out\\a"},
        {"a file, wide", true, false, "ä/b.txt", "C:\\out\\ä"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nextCase();
        Bytes zip = zipfileInOrder({c.name});
        if (c.wide) {
            lookUpWideCalls(&testRun.wide, 0x23F00206);
        } else {
            testRun.wide = WideCalls{};
        }
        const std::string folder = std::string(c.name).substr(0, std::string(c.name).find('/'));
        fs::create_directories(out());
        if (c.folderThere) {
            fs::create_directories(out() / folder);
        } else {
            writeBytes(out() / folder, {'f'});
        }
        // Both roads' searches end in the code page's call on the host.
        host::failPath("FindFirstFileA", "C:\\out");
        host::failPath("FindFirstFileA", c.hidden);
        if (c.folderThere) {
            EXPECT_EQ(run(zip), 0) << lastBox();
            EXPECT_EQ(readBytes(out() / c.name), Bytes(c.name, c.name + std::strlen(c.name)));
        } else {
            EXPECT_EQ(run(zip), 2);
            EXPECT_EQ(lastBox(), "Could not create \"" + std::string(c.hidden) +
                                     "\" - unzip operation cancelled.");
        }
        EXPECT_GT(host::callCount(c.wide ? "CreateDirectoryW" : "CreateDirectoryA"), 0u);
        EXPECT_GT(host::callCount(c.wide ? "GetFileAttributesW" : "GetFileAttributesA"), 0u);
    }
    // A creation that fails where nothing is there stays the error.
    nextCase();
    testRun.wide = WideCalls{};
    Bytes zip = zipfileInOrder({"a/b.txt"});
    host::failPath("CreateDirectoryA", "C:\\out\\a");
    EXPECT_EQ(run(zip), 2);
    EXPECT_EQ(lastBox(), "Could not create \"C:\\out\\a\" - unzip operation cancelled.");
}

// Files of one folder skip the checks of the folders the file before them
// had; the cases move between folders so that a check skipped wrongly would
// leave a folder missing, a file unmade and the run failed.
TEST_F(Paths, FolderChainsOfFilesInTurnAreAllMade) {
    struct Case {
        const char* what;
        std::vector<std::string> entries; // in archive order
        Tree expected;                    // under out, with each file's entry name
    } cases[] = {
        {"a folder, its sibling, then the first again",
         {"a/b/1", "a/c/2", "a/b/3"},
         {{"a/", {}}, {"a/b/", {}}, {"a/c/", {}}, {"a/b/1", {}}, {"a/c/2", {}}, {"a/b/3", {}}}},
        {"a folder whose name starts with the one before",
         {"ab/1", "a/2", "abc/d/3"},
         {{"ab/", {}},
          {"a/", {}},
          {"abc/", {}},
          {"abc/d/", {}},
          {"ab/1", {}},
          {"a/2", {}},
          {"abc/d/3", {}}}},
        {"a file named like the folder that follows",
         {"x/y", "x/y0/1", "x/y/"},
         {{"x/", {}}, {"x/y0/", {}}, {"x/y", {}}, {"x/y0/1", {}}}},
        {"deep, shallow, deep again",
         {"a/b/c/d/1", "a/2", "a/b/c/e/3", "4"},
         {{"a/", {}},
          {"a/b/", {}},
          {"a/b/c/", {}},
          {"a/b/c/d/", {}},
          {"a/b/c/e/", {}},
          {"a/b/c/d/1", {}},
          {"a/2", {}},
          {"a/b/c/e/3", {}},
          {"4", {}}}},
        {"folder entries between files",
         {"f/", "f/g/", "f/g/1", "f/h/", "f/h/2", "f/g/i/3"},
         {{"f/", {}},
          {"f/g/", {}},
          {"f/h/", {}},
          {"f/g/i/", {}},
          {"f/g/1", {}},
          {"f/h/2", {}},
          {"f/g/i/3", {}}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        nextCase();
        Bytes zip = zipInOrder(c.entries);
        EXPECT_EQ(run(zip), 0) << lastBox();
        for (auto& [path, data] : c.expected)
            if (path.back() != '/') data.assign(path.begin(), path.end());
        EXPECT_EQ(readTree(out()), c.expected);
    }
}

// Names differing only in case name the same folders: each spelling is
// checked and found, nothing is made twice, every file lands.
TEST_F(Paths, FolderNamesDifferingInCaseMeetInOneFolder) {
    Bytes zip = zipInOrder({"Dir/1", "dir/sub/2", "DIR/3", "dir/SUB/4"});
    EXPECT_EQ(run(zip), 0) << lastBox();
    Tree expected = {{"Dir/", {}},
                     {"Dir/sub/", {}},
                     {"Dir/1", {'D', 'i', 'r', '/', '1'}},
                     {"Dir/sub/2", {'d', 'i', 'r', '/', 's', 'u', 'b', '/', '2'}},
                     {"Dir/3", {'D', 'I', 'R', '/', '3'}},
                     {"Dir/sub/4", {'d', 'i', 'r', '/', 'S', 'U', 'B', '/', '4'}}};
    EXPECT_EQ(readTree(out()), expected);
}

// A file where an entry wants a folder: the run stops at that entry, as it
// does when the file was there before the run.
TEST_F(Paths, FileWhereAFolderIsWantedStopsTheRun) {
    Bytes zip = zipInOrder({"a/b", "a/c", "a/b/d", "a/e"});
    for (bool before : {false, true}) {
        SCOPED_TRACE(before);
        nextCase();
        if (before) writeBytes(out() / "a/b", {'a', '/', 'b'});
        host::answerNextBox(IDYES); // the overwrite question of a/b
        EXPECT_EQ(run(zip), 2);
        EXPECT_EQ(lastBox(), "Can't create output file: C:\\out\\a\\b\\d");
        EXPECT_TRUE(fs::is_regular_file(out() / "a/c"));
        EXPECT_FALSE(fs::exists(out() / "a/e"));
    }
}

// The folders found in one run are looked for again in the next: they may
// be gone by then.
TEST_F(Paths, NextRunChecksItsFoldersAgain) {
    Bytes zip = zipInOrder({"a/b/1", "a/b/2"});
    EXPECT_EQ(run(zip), 0) << lastBox();
    fs::remove_all(out());
    nextCase();
    EXPECT_EQ(run(zip), 0) << lastBox();
    EXPECT_TRUE(fs::is_regular_file(out() / "a/b/2"));
}

// Within a run the drive is asked about once, and a file in the folder of
// the file before it is looked for only by the overwrite check.
TEST_F(Paths, FilesOfOneFolderCheckItsChainOnce) {
    Bytes zip = zipInOrder({"p/q/1", "p/q/2", "p/q/3", "p/q/4"});
    std::strcpy(testRun.targetFolder, "C:\\out\\deep");
    EXPECT_EQ(run(zip), 0) << lastBox();
    EXPECT_EQ(host::callCount("GetDriveTypeA"), 1u);
    // C:, C:\out, C:\out\deep, ...\p, ...\p\q once; then one look per file.
    EXPECT_EQ(host::callCount("FindFirstFileA"), 5u + 4u);
    EXPECT_TRUE(fs::is_regular_file(out() / "deep/p/q/4"));
}

// A folder entry names its path with '/' where the file before it had '\'
// in its target path: the folders they share are still not looked up again.
TEST_F(Paths, FolderEntriesAfterFilesLookUpOnlyTheirOwnFolder) {
    Bytes zip = zipInOrder({"p/", "p/1", "p/q/", "p/q/2", "p/q/r/"});
    EXPECT_EQ(run(zip), 0) << lastBox();
    // C:, C:\out, C:\out\p for the first entry; then each file's overwrite
    // check and each later folder entry's own folder, once.
    EXPECT_EQ(host::callCount("FindFirstFileA"), 3u + 1u + 1u + 1u + 1u);
    EXPECT_TRUE(fs::is_directory(out() / "p/q/r"));
    EXPECT_TRUE(fs::is_regular_file(out() / "p/q/2"));
}

TEST_F(Paths, DefaultFolderIsTmpThenTempThenWindowsTemp) {
    fs::create_directories(root / "WINDOWS");
    struct Case {
        const char* tmp;
        const char* temp;
        const char* expected;
    } cases[] = {
        {"C:\\tmp1\\", "C:\\temp2", "C:\\tmp1"},
        {"", "C:\\temp2", "C:\\temp2"},
        {nullptr, "C:\\temp2\\", "C:\\temp2"},
        {nullptr, nullptr, "C:\\WINDOWS\\TEMP"},
    };
    for (const Case& c : cases) {
        nextCase();
        host::setWindowsDirectory("C:\\WINDOWS");
        host::setEnv("TMP", c.tmp);
        host::setEnv("TEMP", c.temp);
        testRun.targetFolder[0] = 0;
        resolveInitialFolder(testRun.targetFolder);
        EXPECT_STREQ(testRun.targetFolder, c.expected);
    }
    EXPECT_TRUE(fs::is_directory(root / "WINDOWS/TEMP"));

    // A file named TEMP in the Windows folder is not usable: nothing is found.
    fs::remove_all(root / "WINDOWS/TEMP");
    writeBytes(root / "WINDOWS/TEMP", {1});
    char target[pathBufferSize] = "unchanged";
    EXPECT_FALSE(defaultTargetFolder(target));
    EXPECT_STREQ(target, "unchanged");

    host::setCurrentFolder("C:\\work");
    std::strcpy(testRun.targetFolder, ".");
    resolveInitialFolder(testRun.targetFolder);
    EXPECT_STREQ(testRun.targetFolder, "C:\\work");
}

TEST_F(Paths, DoubleByteCharactersWithASeparatorByteAreUnsupported) {
    const char* name = "C:\\\x83\x5C\\x"; // lead byte 83, trail byte 5C
    host::setCodePage(932, {{0x81, 0x9F}, {0xE0, 0xFC}});
    EXPECT_TRUE(hasUnsupportedChars(name));
    EXPECT_FALSE(hasUnsupportedChars("C:\\\x83\x40\\x/y"));
    EXPECT_FALSE(hasUnsupportedChars(""));
    EXPECT_FALSE(hasUnsupportedChars(nullptr));
    host::setEnv("TMP", name);
    host::setEnv("TEMP", "C:\\ok");
    char target[pathBufferSize] = {};
    EXPECT_TRUE(defaultTargetFolder(target));
    EXPECT_STREQ(target, "C:\\ok");
    host::setCodePage(1252);
    EXPECT_FALSE(hasUnsupportedChars(name));
}

} // namespace
