// Installer mode on the host layer: the private folder's name and creation
// (a name that is taken is never reused; the access list on Windows NT
// alone), the program's command line and start, the exit code handed back,
// and the clean-up, which never follows a link out of the folder.
#include "extract_fixture.h"

#include "base/abort.h"
#include "extract/installer.h"

#include <unistd.h>

namespace {

constexpr DWORD windows98 = 0xC0000A04;

class Installer : public ExtractFixture {
  public:
    InstallerSetup setup{};

    void SetUp() override {
        ExtractFixture::SetUp();
        fs::create_directories(root / "TEMP");
        host::setEnv("TMP", "C:\\TEMP");
        setup.active = 1;
        setup.version = GetVersion();
        std::strcpy(setup.program, "setup.exe");
        setExitCode(exitCompleted);
    }

    // The host path of a Windows path under C:.
    fs::path hostOf(const std::string& winPath) const { return host::hostPath(winPath); }

    // The folders that stand under C:\TEMP.
    std::vector<std::string> tempFolders() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(root / "TEMP"))
            names.push_back(e.path().filename().string());
        return names;
    }
};

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

TEST_F(Installer, TheFolderHasAnUnpredictableNameUnderTheTemporaryFolder) {
    char folder[pathBufferSize];
    privateFolderName(folder, "C:\\TEMP", 0xABCD1234, 0x0badf00d);
    EXPECT_STREQ(folder, "C:\\TEMP\\tvx1234"
                         "0badf00d");

    // Two folders made one after the other, with the system's random words
    // alike, still differ: the name mixes the time and the attempt in too.
    host::setRandomWords({0x11111111});
    char first[pathBufferSize], second[pathBufferSize];
    ASSERT_TRUE(makePrivateFolder(first, setup.version));
    host::setTickCount(1001);
    ASSERT_TRUE(makePrivateFolder(second, setup.version));
    EXPECT_STRNE(first, second);
    for (const char* made : {first, second}) {
        std::string name = made;
        ASSERT_EQ(name.rfind("C:\\TEMP\\tvx", 0), 0u) << name;
        std::string digits = name.substr(11);
        EXPECT_EQ(digits.size(), 12u);
        EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), isHexDigit)) << name;
        EXPECT_TRUE(fs::is_directory(hostOf(made)));
    }
}

TEST_F(Installer, ANameThatIsTakenIsNeverReusedAnotherIsTried) {
    // Someone makes the folder of the first name just before the stub does,
    // with a file of their own in it.
    std::string planted;
    host::setBeforeCreateDirectory([&](const std::string& path) {
        if (!planted.empty()) return;
        planted = path;
        fs::create_directories(hostOf(path));
        std::ofstream(hostOf(path) / "version.dll") << "planted";
    });
    char folder[pathBufferSize];
    ASSERT_TRUE(makePrivateFolder(folder, setup.version));
    EXPECT_NE(folder, planted);
    EXPECT_EQ(host::callCount("CreateDirectoryA"), 2u);
    ASSERT_EQ(host::foldersMade().size(), 1u);
    EXPECT_EQ(host::foldersMade()[0].path, folder);
    EXPECT_TRUE(fs::is_empty(hostOf(folder)));
    EXPECT_EQ(tempFolders().size(), 2u);
}

TEST_F(Installer, WithoutATemporaryFolderNoFolderIsMade) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        unsigned creations; // CreateDirectoryA calls
    } cases[] = {
        // TMP names a folder that is not there: every name fails alike, and
        // one attempt tells so.
        {"missing", [] { host::setEnv("TMP", "C:\\GONE"); }, 1},
        {"refused", [] { host::failCall("CreateDirectoryA", 1, true); }, 1},
        // No TMP, no TEMP, and no Windows folder to take TEMP under.
        {"none",
         [] {
             host::setEnv("TMP", nullptr);
             host::failCall("GetWindowsDirectoryA", 1, true);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        host::setEnv("TMP", "C:\\TEMP");
        c.prepare();
        char folder[pathBufferSize] = "x";
        EXPECT_FALSE(makePrivateFolder(folder, setup.version));
        EXPECT_STREQ(folder, "");
        EXPECT_EQ(host::callCount("CreateDirectoryA"), c.creations);
    }
}

TEST_F(Installer, OnWindowsNtTheFolderGrantsTheUserAndTheSystemAlone) {
    const std::vector<BYTE> systemSid = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
    for (DWORD version : {GetVersion(), windows98}) {
        SCOPED_TRACE(version);
        nextCase();
        host::setEnv("TMP", "C:\\TEMP");
        host::setVersion(version);
        char folder[pathBufferSize];
        ASSERT_TRUE(makePrivateFolder(folder, version));
        ASSERT_EQ(host::foldersMade().size(), 1u);
        std::vector<std::string> names;
        for (const host::SecurityCall& call : host::securityCalls())
            names.push_back(call.name);
        if (version == windows98) {
            // No access lists there: the name and the fresh creation are the protection.
            EXPECT_TRUE(names.empty());
            EXPECT_FALSE(host::foldersMade()[0].withSecurity);
            continue;
        }
        EXPECT_TRUE(host::foldersMade()[0].withSecurity);
        std::vector<std::string> expected = {"OpenProcessToken",
                                             "GetTokenInformation",
                                             "InitializeAcl",
                                             "AddAccessAllowedAceEx",
                                             "AddAccessAllowedAceEx",
                                             "InitializeSecurityDescriptor",
                                             "SetSecurityDescriptorDacl",
                                             "SetSecurityDescriptorControl",
                                             "SystemFunction036"};
        EXPECT_EQ(names, expected);
        const auto& calls = host::securityCalls();
        // Full access for the user, then the system, handed down to all within.
        EXPECT_EQ(calls[3].sid, host::currentUserSid());
        EXPECT_EQ(calls[4].sid, systemSid);
        for (int i : {3, 4}) {
            EXPECT_EQ(calls[size_t(i)].mask, 0x1F01FFu);
            EXPECT_EQ(calls[size_t(i)].flags, 3u);
        }
        // Present, and protected from what the temporary folder hands down.
        EXPECT_EQ(calls[6].flags, 1u);
        EXPECT_EQ(calls[7].flags, 0x1000u);
        EXPECT_EQ(host::openKernelHandles(), 0);
    }
}

TEST_F(Installer, TheOwnArgumentsAreTheTailWithoutTheSelfExtractorsSwitch) {
    struct Case {
        const char* tail;
        const char* own;
    } cases[] = {
        {"", ""},
        {"/S /v\"x y\"", "/S /v\"x y\""},
        {"/auto", ""},
        {"-AUTO /quiet", "/quiet"},
        {"  /NoAuto   a b", "a b"},
        {"/autox y", "/autox y"},
        {"a /auto", "a /auto"},
        {"/info", "/info"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        takeOwnArguments(&setup, c.tail);
        EXPECT_STREQ(setup.ownArguments, c.own);
        EXPECT_FALSE(setup.ownArgumentsTooLong);
    }
    std::string longTail(ownArgumentsSize, 'a');
    takeOwnArguments(&setup, longTail.c_str());
    EXPECT_TRUE(setup.ownArgumentsTooLong);
}

TEST_F(Installer, TheCommandLineQuotesTheProgramsFullPath) {
    std::string longFolder = "C:\\" + std::string(250, 'f');
    struct Case {
        const char* folder;
        const char* program;
        const char* arguments;
        const char* own;
        const char* line; // null: does not fit
    } cases[] = {
        {"C:\\TEMP\\tvx1", "setup.exe", "", "", "\"C:\\TEMP\\tvx1\\setup.exe\""},
        {"C:\\My Temp\\tvx1", "bin\\set up.exe", "/q", "",
         "\"C:\\My Temp\\tvx1\\bin\\set up.exe\" /q"},
        {"C:\\T", "s.exe", "/q %* --end", "a \"b c\" d", "\"C:\\T\\s.exe\" /q a \"b c\" d --end"},
        {"C:\\T", "s.exe", "%*", "", "\"C:\\T\\s.exe\" "},
        {"C:\\T", "s.exe", "100% %x", "", "\"C:\\T\\s.exe\" 100% %x"},
        {longFolder.c_str(), "setup.exe", "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "too long");
        std::strcpy(setup.program, c.program);
        std::strcpy(setup.arguments, c.arguments);
        std::strcpy(setup.ownArguments, c.own);
        char path[pathBufferSize], line[programCommandSize];
        bool fits = buildProgramCommand(&setup, c.folder, path, line);
        EXPECT_EQ(fits, c.line != nullptr);
        if (c.line) {
            EXPECT_STREQ(line, c.line);
            EXPECT_EQ(std::string("\"") + path + "\"",
                      std::string(line).substr(0, textLength(path) + 2));
        }
    }
    // The placeholder with arguments too long for the command: no command.
    std::strcpy(setup.arguments, "%*");
    takeOwnArguments(&setup, std::string(ownArgumentsSize + 10, 'a').c_str());
    char path[pathBufferSize], line[programCommandSize];
    EXPECT_FALSE(buildProgramCommand(&setup, "C:\\T", path, line));
}

TEST_F(Installer, TheProgramStartsByItsPathInItsFolderAndItsExitCodeIsHandedBack) {
    for (DWORD code : {0u, 7u, 255u, 0xC0000135u}) {
        SCOPED_TRACE(code);
        nextCase();
        host::setProcessExitCode(code);
        int rounds = 0;
        host::setProcessRun(3, [&] { rounds++; });
        std::strcpy(setup.arguments, "/q");
        EXPECT_EQ(runProgram(&setup, "C:\\TEMP\\tvx1"), int(code));
        ASSERT_EQ(host::processStarts().size(), 1u);
        const host::ProcessStart& start = host::processStarts()[0];
        EXPECT_EQ(start.application, "C:\\TEMP\\tvx1\\setup.exe");
        EXPECT_EQ(start.commandLine, "\"C:\\TEMP\\tvx1\\setup.exe\" /q");
        EXPECT_EQ(start.currentDirectory, "C:\\TEMP\\tvx1");
        EXPECT_FALSE(start.inheritHandles);
        // The wait let the windows' messages through each time input came.
        EXPECT_EQ(rounds, 3);
        EXPECT_EQ(host::callCount("MsgWaitForMultipleObjects"), 4u);
        EXPECT_GE(host::callCount("PeekMessageA"), 3u);
        EXPECT_EQ(host::openKernelHandles(), 0);
        EXPECT_TRUE(host::boxes().empty());
    }
}

TEST_F(Installer, AProgramThatCannotStartIsNamedAndTheExitCodeIs2) {
    host::setProcessStartFails(true);
    std::strcpy(setup.program, "bin\\setup.exe");
    EXPECT_EQ(runProgram(&setup, "C:\\TEMP\\tvx1"), exitFailed);
    ASSERT_EQ(host::boxes().size(), 1u);
    EXPECT_EQ(host::boxes()[0].text, "Cannot start bin\\setup.exe.");
    EXPECT_EQ(host::boxes()[0].style & MB_ICONERROR, unsigned(MB_ICONERROR));
    EXPECT_EQ(host::openKernelHandles(), 0);
}

TEST_F(Installer, TheCleanUpRemovesALinkAsTheLinkAndNeverWhatItLeadsTo) {
    fs::path folder = root / "TEMP" / "tvx1";
    fs::create_directories(folder / "sub" / "deeper");
    std::ofstream(folder / "setup.exe") << "x";
    std::ofstream(folder / "sub" / "deeper" / "data.bin") << "x";
    std::ofstream(folder / "sub" / "locked.txt") << "x";
    fs::permissions(folder / "sub" / "locked.txt", fs::perms::owner_write,
                    fs::perm_options::remove);
    // Outside the folder: what links inside it lead to.
    fs::create_directories(root / "precious");
    std::ofstream(root / "precious" / "keep.txt") << "keep";
    std::ofstream(root / "precious.txt") << "keep";
    fs::create_directory_symlink(root / "precious", folder / "sub" / "junction");
    fs::create_symlink(root / "precious.txt", folder / "file-link");

    EXPECT_TRUE(removeFolderTree("C:\\TEMP\\tvx1"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_TRUE(fs::exists(root / "precious" / "keep.txt"));
    EXPECT_TRUE(fs::exists(root / "precious.txt"));
    EXPECT_EQ(host::openSearches(), 0);
    EXPECT_EQ(host::callCount("Sleep"), 0u);
}

TEST_F(Installer, AFileStillInUseIsTriedAgainThenLeft) {
    fs::path folder = root / "TEMP" / "tvx1";
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "a.txt") << "x";
    std::ofstream(folder / "sub" / "in-use.log") << "x";
    host::failPath("DeleteFileA", "C:\\TEMP\\tvx1\\sub\\in-use.log");
    EXPECT_FALSE(removeFolderTree("C:\\TEMP\\tvx1"));
    EXPECT_FALSE(fs::exists(folder / "a.txt"));
    EXPECT_TRUE(fs::exists(folder / "sub" / "in-use.log"));
    // Tried a few times with a pause between, then given up.
    EXPECT_GT(host::callCount("Sleep"), 2u);
    EXPECT_LT(host::callCount("Sleep"), 20u);
    EXPECT_EQ(host::openSearches(), 0);
}

// The whole run: folder, extraction, program, clean-up.
TEST_F(Installer, TheProgramRunsAfterACompleteExtractionAloneAndTheFolderGoes) {
    struct Case {
        const char* name;
        bool damaged; // an entry's data changed: its CRC fails
        bool keep;
        DWORD programCode;
        int exitCode;
        bool started;
    } cases[] = {
        {"complete", false, false, 7, 7, true},
        {"kept", false, true, 0, 0, true},
        {"damaged entry", true, false, 0, exitFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        setExitCode(exitCompleted);
        host::setEnv("TMP", "C:\\TEMP");
        fs::remove_all(root / "TEMP");
        fs::create_directories(root / "TEMP");
        fs::remove(archive);
        auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
        zipTree({{"setup.exe", bytes("MZ program")}, {"data/a.txt", bytes("aaaaaaaaaaaaaaaa")}});
        Bytes zip = readBytes(archive);
        if (c.damaged) {
            size_t at = std::string(zip.begin(), zip.end()).find("aaaaaaaa");
            zip[at] = 'b';
        }
        writeBytes(archive, zip);
        testRun.archiveFile = _lopen("C:\\TEST.ZIP", OF_READ | OF_SHARE_DENY_WRITE);
        setup.keepFolder = c.keep;
        host::setProcessExitCode(c.programCode);
        std::string madeAtStart;
        host::setProcessRun(1, [&] {
            // While the program runs, its files are there.
            madeAtStart = testRun.targetFolder;
            EXPECT_TRUE(fs::exists(hostOf(madeAtStart) / "data" / "a.txt"));
        });
        int result = runInstaller(&setup, &testRun, &quietProgress, nullptr, nullptr);
        EXPECT_EQ(result == 0, !c.damaged);
        EXPECT_EQ(exitCode(), c.exitCode);
        EXPECT_EQ(host::processStarts().size(), c.started ? 1u : 0u);
        if (c.started) {
            EXPECT_EQ(host::processStarts()[0].currentDirectory, std::string(testRun.targetFolder));
        }
        EXPECT_EQ(tempFolders().size(), c.keep ? 1u : 0u);
        _lclose(testRun.archiveFile);
        testRun.archiveFile = 0;
    }
}

TEST_F(Installer, WithoutATemporaryFolderTheRunSaysSoAndEndsWith2) {
    host::setEnv("TMP", "C:\\GONE");
    EXPECT_EQ(runInstaller(&setup, &testRun, &quietProgress, nullptr, nullptr), abortGiveUp);
    EXPECT_EQ(exitCode(), exitFailed);
    ASSERT_EQ(host::boxes().size(), 1u);
    EXPECT_EQ(host::boxes()[0].text, "Cannot create a temporary folder to unpack into.");
    EXPECT_TRUE(host::processStarts().empty());
}

} // namespace
