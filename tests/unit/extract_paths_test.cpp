// Target paths and folders: joining names with the target folder, the folder
// chain on drives, shares and bare drives, the default target folder, and the
// double-byte test.
#include "extract_fixture.h"

namespace {

class Paths : public ExtractFixture {};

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
        std::strcpy(sfx.targetFolder, c.target);
        std::strcpy(sfx.entryName, c.name);
        buildTargetPath();
        EXPECT_STREQ(sfx.entryName, c.path) << c.target << " + " << c.name;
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
        std::strcpy(sfx.targetFolder, c.target);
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
    std::strcpy(sfx.targetFolder, "Q:\\out");
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(lastBox(), "Drive Q is not a valid drive, unzip operation cancelled.");

    nextCase();
    std::strcpy(sfx.targetFolder, "C:\\out");
    host::failPath("CreateDirectoryA", "C:\\out\\a\\b");
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(lastBox(), "Could not create \"C:\\out\\a\\b\" - unzip operation cancelled.");
    EXPECT_TRUE(fs::is_directory(out() / "a"));
    EXPECT_FALSE(fs::exists(out() / "a/b"));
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
        sfx.targetFolder[0] = 0;
        resolveInitialFolder();
        EXPECT_STREQ(sfx.targetFolder, c.expected);
    }
    EXPECT_TRUE(fs::is_directory(root / "WINDOWS/TEMP"));

    // A file named TEMP in the Windows folder is not usable: nothing is found.
    fs::remove_all(root / "WINDOWS/TEMP");
    writeBytes(root / "WINDOWS/TEMP", {1});
    char target[pathBufferSize] = "unchanged";
    EXPECT_FALSE(defaultTargetFolder(target));
    EXPECT_STREQ(target, "unchanged");

    host::setCurrentFolder("C:\\work");
    std::strcpy(sfx.targetFolder, ".");
    resolveInitialFolder();
    EXPECT_STREQ(sfx.targetFolder, "C:\\work");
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
