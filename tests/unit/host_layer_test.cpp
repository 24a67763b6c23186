// The host platform layer behaves like Win32 where the extractor relies on it.
#include "platform/host/host_control.h"
#include "tests/support/bytes_on_disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// These tests call the Win32 names that the host layer provides and check the results against the
// real folder behind drive C: and against what the host:: control functions report. A test sets
// the scene through host:: (drives, faults, answers, hooks), makes the Win32 calls, then reads
// back files, counts or logs. The layer's state is shared by the whole process, so it is reset
// before C: is mapped to a fresh folder and again after the test. Counts and logs add up within a
// test, so the order of its calls is part of what it checks.
class HostLayer : public ::testing::Test {
  protected:
    std::string root;
    void SetUp() override {
        host::reset();
        root = host::freshFolder("host-layer");
        host::mapDrive('C', root, DRIVE_FIXED, "SYSTEM");
    }
    void TearDown() override { host::reset(); }

    // Writes straight to the host folder, so the relative path uses forward slashes and the exact
    // spelling wanted on disk. One test passes "Dir/Setup.EXE" without making Dir first, so the
    // parent folder has to be made by writeText.
    void writeHostFile(const std::string& relative, const std::string& content) {
        writeText(root + "/" + relative, content);
    }
};

// ---- paths ----

TEST_F(HostLayer, PathsMapThroughDrivesSharesAndTheCurrentFolder) {
    fs::create_directories(root + "/Work/Sub");
    const std::string share = host::freshFolder("host-layer-share");
    host::mapShare("\\\\Server\\Data", share);
    // The relative cases in the table depend on this call: "sub\f.txt" and "C:sub" resolve below
    // Work only because it is the current folder.
    ASSERT_TRUE(SetCurrentDirectoryA("c:/WORK"));

    struct Case {
        const char* win;
        std::string host;
    } cases[] = {
        {"C:\\Work\\Sub\\f.txt", root + "/Work/Sub/f.txt"},
        {"c:/work/SUB/f.txt", root + "/Work/Sub/f.txt"},  // existing components keep their spelling
        {"C:\\work\\New\\x", root + "/Work/New/x"},       // missing ones keep the given spelling
        {"sub\\f.txt", root + "/Work/Sub/f.txt"},         // relative to the current folder
        {"C:sub", root + "/Work/Sub"},                    // "C:" is the current folder of C
        {"\\Work", root + "/Work"},                       // the root of the current drive
        {"C:\\..\\..\\Work\\.\\Sub", root + "/Work/Sub"}, // never above the root
        {"\\\\server\\DATA\\a\\b", share + "/a/b"},
        {"//server/data", share},
        {"D:\\x", ""},           // unmapped drive
        {"\\\\other\\x\\y", ""}, // unmapped share
        {"C:\\a\x1A"
         "b",
         ""}, // a control character in a name
        {"C:\\a:b", ""},
    };
    // An empty host path is the answer for a name that cannot be mapped.
    for (const Case& c : cases)
        EXPECT_EQ(host::hostPath(c.win), c.host) << c.win;

    char current[MAX_PATH + 1];
    // On success the count leaves out the terminator: "C:\WORK" has 7 characters. The folder on
    // disk is spelled "Work", so the current folder keeps the caller's spelling, with the drive
    // letter in upper case and the slash turned round.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof current, current), 7u);
    EXPECT_STREQ(current, "C:\\WORK");
    EXPECT_EQ(GetCurrentDirectoryA(5, current), 8u) << "too small: the size needed";
    EXPECT_FALSE(SetCurrentDirectoryA("C:\\Missing"));
    // D: is not mapped here, and the control function accepts it all the same. The lower-case
    // "sub" in the expected path is the given spelling, because the root itself holds no Sub; that
    // folder lies below Work.
    host::setCurrentFolder("D:\\elsewhere");
    EXPECT_EQ(host::hostPath("C:sub"), root + "/sub") << "another drive's C: is its root";
}

TEST_F(HostLayer, FindFirstFileReportsTheOnDiskSpellingAndFolders) {
    writeHostFile("Dir/Setup.EXE", "MZ");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("c:\\dir\\setup.exe", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(found.cFileName, "Setup.EXE");
    EXPECT_EQ(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(host::openSearches(), 1);
    EXPECT_TRUE(FindClose(search));
    // The first close ended the search, so its handle is no longer valid and a second close has to
    // report failure.
    EXPECT_FALSE(FindClose(search));

    search = FindFirstFileA("C:/DIR", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_NE(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(search);

    // A missing file, a trailing backslash, a drive root and an unmapped drive all give no match,
    // and the count after the loop shows that a failed find leaves no search open.
    for (const char* nothing : {"C:\\dir\\missing", "C:\\dir\\", "C:\\", "Q:\\dir"})
        EXPECT_EQ(FindFirstFileA(nothing, &found), INVALID_HANDLE_VALUE) << nothing;
    EXPECT_EQ(host::openSearches(), 0);
}

TEST_F(HostLayer, CreateDirectoryNeedsAParentAndRefusesWhatExists) {
    writeHostFile("file", "x");
    EXPECT_TRUE(CreateDirectoryA("C:\\a", nullptr));
    EXPECT_FALSE(CreateDirectoryA("C:\\A", nullptr)) << "exists, in another case";
    EXPECT_FALSE(CreateDirectoryA("C:\\b\\c", nullptr)) << "parent missing";
    EXPECT_FALSE(CreateDirectoryA("C:\\file", nullptr)) << "a file of that name";
    EXPECT_FALSE(CreateDirectoryA("C:\\file\\sub", nullptr)) << "parent is a file";
    EXPECT_FALSE(CreateDirectoryA("C:", nullptr));
    // The parent "A" has to resolve to the existing folder "a". The check below looks under the
    // lower-case name, so on a case-sensitive host it would fail if a second folder "A" had been
    // made.
    EXPECT_TRUE(CreateDirectoryA("C:/A/b", nullptr));
    EXPECT_TRUE(fs::is_directory(root + "/a/b"));
}

TEST_F(HostLayer, DrivesHaveTypesAndLabels) {
    // A: and C: share one host folder here; only the type and the label tell the two drives apart.
    host::mapDrive('A', root, DRIVE_REMOVABLE, "PKBACK# 001");
    EXPECT_EQ(GetDriveTypeA("C:\\"), UINT(DRIVE_FIXED));
    EXPECT_EQ(GetDriveTypeA("a:\\"), UINT(DRIVE_REMOVABLE));
    EXPECT_EQ(GetDriveTypeA("Q:\\"), UINT(DRIVE_NO_ROOT_DIR));

    char label[32];
    ASSERT_TRUE(
        GetVolumeInformationA("A:", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_STREQ(label, "PKBACK# 001");
    host::setDriveLabel('A', "PKBACK# 002"); // a disk swap
    ASSERT_TRUE(
        GetVolumeInformationA("A:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_STREQ(label, "PKBACK# 002");
    // A null label keeps the drive mapped but empty, unlike Q:, which was never mapped. The volume
    // query fails for both.
    host::setDriveLabel('A', nullptr); // no disk in the drive
    EXPECT_FALSE(
        GetVolumeInformationA("A:", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(_lopen("A:\\anything", OF_READ), HFILE_ERROR);
    EXPECT_FALSE(
        GetVolumeInformationA("Q:", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
}

// ---- files ----

TEST_F(HostLayer, HandlesAreNeverZeroEvenWithStandardInputClosed) {
    writeHostFile("f", "data");
    // Standard input is kept under another descriptor so that it can be put back at the end of the
    // test.
    const int savedInput = dup(0);
    close(0); // as in CI: the next open() may be handed descriptor 0
    // POSIX open() hands out the lowest free descriptor, which is now 0. A layer that passed
    // descriptors on as handles could return 0 here.
    HFILE a = _lopen("C:\\f", OF_READ);
    HFILE b = _lcreat("C:\\g", 0);
    for (HFILE h : {a, b}) {
        EXPECT_NE(h, 0);
        EXPECT_NE(h, HFILE_ERROR);
    }
    EXPECT_NE(a, b);
    char c;
    EXPECT_EQ(_lread(a, &c, 1), 1u);
    EXPECT_EQ(_lclose(a), 0);
    EXPECT_EQ(_lclose(b), 0);
    // This has to follow both closes: a layer file may sit on descriptor 0, and restoring standard
    // input earlier would close that file underneath the layer.
    dup2(savedInput, 0);
    close(savedInput);
    EXPECT_EQ(_lclose(a), HFILE_ERROR) << "closed twice";
    // _lread and _lwrite return an unsigned count while HFILE_ERROR is the signed -1, so the cast
    // is needed to compare the two.
    EXPECT_EQ(_lread(a, &c, 1), UINT(HFILE_ERROR));
    EXPECT_EQ(host::openFiles(), 0);
}

TEST_F(HostLayer, ReadsAreShortAtTheEndAndSeeksMayPassIt) {
    writeHostFile("f", "0123456789");
    HFILE f = _lopen("C:\\F", OF_READ | OF_SHARE_DENY_WRITE);
    ASSERT_NE(f, HFILE_ERROR);
    char buffer[16] = {};
    EXPECT_EQ(_lread(f, buffer, 4), 4u);
    // Four bytes are read, so two further is offset 6. The next read asks for 16 bytes and gets
    // the 4 that are left, "6789".
    EXPECT_EQ(_llseek(f, 2, FILE_CURRENT), 6);
    EXPECT_EQ(_lread(f, buffer, 16), 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(_lread(f, buffer, 16), 0u);
    // Seeking past the end succeeds, and a read from there gives 0 bytes, not an error.
    EXPECT_EQ(_llseek(f, 100, FILE_BEGIN), 100);
    EXPECT_EQ(_lread(f, buffer, 16), 0u);
    // Three back from the end of 10 bytes is offset 7. From there, 100 back would fall before the
    // start, which is the one kind of seek refused here.
    EXPECT_EQ(_llseek(f, -3, FILE_END), 7);
    EXPECT_EQ(_llseek(f, -100, FILE_CURRENT), HFILE_ERROR);
    EXPECT_EQ(_lwrite(f, "x", 1), UINT(HFILE_ERROR)) << "opened for reading";
    _lclose(f);
}

TEST_F(HostLayer, CreateTruncatesAndRefusesFolders) {
    writeHostFile("f", "old contents");
    fs::create_directories(root + "/dir");
    HFILE f = _lcreat("c:\\F", 0);
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_EQ(_lwrite(f, "new", 3), 3u);
    _lclose(f);
    // The old text was longer than "new", so any leftover bytes would show. Reading the lower-case
    // name also shows that "c:\F" opened the existing file.
    EXPECT_EQ(readText(root + "/f"), "new");

    EXPECT_EQ(_lcreat("C:\\dir", 0), HFILE_ERROR);
    EXPECT_EQ(_lcreat("C:\\missing\\f", 0), HFILE_ERROR);
    EXPECT_EQ(_lopen("C:\\dir", OF_READ), HFILE_ERROR);
    EXPECT_EQ(_lopen("C:\\missing", OF_READ), HFILE_ERROR);
    EXPECT_EQ(host::openFiles(), 0);
}

TEST_F(HostLayer, InjectedFileFaults) {
    writeHostFile("f", std::string(100, 'x'));
    HFILE in = _lopen("C:\\f", OF_READ);
    HFILE out = _lcreat("C:\\g", 0);
    char buffer[100];

    // Both faults are set before the first read: the second read is cut to 10 bytes and the third
    // fails. The file's 100 bytes are more than the four reads ask for together, so a short count
    // can only come from the fault.
    host::shortenCall("_lread", 2, 10);
    host::failCall("_lread", 3);
    EXPECT_EQ(_lread(in, buffer, 20), 20u);
    EXPECT_EQ(_lread(in, buffer, 20), 10u);
    EXPECT_EQ(_lread(in, buffer, 20), UINT(HFILE_ERROR));
    EXPECT_EQ(_lread(in, buffer, 20), 20u) << "one fault, not a lasting one";

    // With true as the last argument the fault lasts from the second write onwards. Failed calls
    // are counted too, which is why the count below is 3.
    host::failCall("_lwrite", 2, true);
    EXPECT_EQ(_lwrite(out, buffer, 5), 5u);
    EXPECT_EQ(_lwrite(out, buffer, 5), UINT(HFILE_ERROR));
    EXPECT_EQ(_lwrite(out, buffer, 5), UINT(HFILE_ERROR)) << "keeps failing";
    EXPECT_EQ(host::callCount("_lwrite"), 3u);

    // The path is set before the folder exists and in another case and slash style than the call
    // that must fail. The match therefore has to go by the Windows name, not by a file found on
    // disk.
    host::failPath("_lcreat", "c:/OUT/x.txt");
    host::failPath("_lopen", "C:\\f");
    fs::create_directories(root + "/out");
    EXPECT_EQ(_lcreat("C:\\out\\X.TXT", 0), HFILE_ERROR);
    EXPECT_NE(_lcreat("C:\\out\\y.txt", 0), HFILE_ERROR);
    EXPECT_EQ(_lopen("C:\\F", OF_READ), HFILE_ERROR);

    // The files behind in, out and y.txt are still open at this point on purpose, so that the
    // reset has something to close.
    host::reset();
    EXPECT_EQ(host::openFiles(), 0) << "reset closes what is open";
    EXPECT_EQ(host::callCount("_lwrite"), 0u);
}

// ---- time ----

TEST_F(HostLayer, DosTimesConvertExactlyAndInvalidOnesFail) {
    // Joins the two halves of the FILETIME into one count of 100-nanosecond ticks since 1601. A
    // refused date is judged by ok alone; its tick value is not compared.
    auto ticks = [](WORD date, WORD time, bool& ok) {
        FILETIME ft{};
        ok = DosDateTimeToFileTime(date, time, &ft);
        return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    };
    // A DOS date holds the years since 1980 above bit 9, the month in bits 5 to 8 and the day in
    // the low 5 bits. 29 February 2000 is (20 << 9) | (2 << 5) | 29 = 0x285D. Seven bits of year
    // end at 1980 + 127 = 2107, the last year in the table.
    auto dosDate = [](int y, int m, int d) { return WORD(((y - 1980) << 9) | (m << 5) | d); };
    // Seconds are stored halved, so only even ones survive: 12:34:56 is (12 << 11) | (34 << 5) |
    // 28 = 0x645C. Invalid times in the table are written as raw words.
    auto dosTime = [](int h, int m, int s) { return WORD((h << 11) | (m << 5) | (s / 2)); };
    struct Case {
        WORD date, time;
        bool ok;
        uint64_t ticks;
    } cases[] = {
        {dosDate(1980, 1, 1), 0, true, 119600064000000000ull},
        {dosDate(2000, 2, 29), dosTime(12, 34, 56), true, 125963012960000000ull},
        {dosDate(2107, 12, 31), dosTime(23, 59, 58), true, 159992927980000000ull},
        {dosDate(2001, 2, 29), 0, false, 0},            // not a leap year
        {dosDate(2000, 2, 31), 0, false, 0},            // 31 February
        {WORD((20 << 9) | (13 << 5) | 1), 0, false, 0}, // month 13
        {WORD((20 << 9) | (0 << 5) | 1), 0, false, 0},  // month 0
        {dosDate(2000, 1, 0), 0, false, 0},             // day 0
        {dosDate(2000, 1, 1), WORD(24 << 11), false, 0},
        {dosDate(2000, 1, 1), WORD(60 << 5), false, 0},
        {dosDate(2000, 1, 1), WORD(30), false, 0}, // 60 seconds
    };
    for (const Case& c : cases) {
        bool ok;
        uint64_t t = ticks(c.date, c.time, ok);
        EXPECT_EQ(ok, c.ok) << std::hex << c.date << " " << c.time;
        if (c.ok) {
            EXPECT_EQ(t, c.ticks) << std::hex << c.date << " " << c.time;
        }
    }
}

TEST_F(HostLayer, FileTimesReachTheHostFile) {
    FILETIME local, utc;
    // 2000-02-29 12:34:56 local time, one hour ahead of UTC.
    ASSERT_TRUE(DosDateTimeToFileTime(WORD((20 << 9) | (2 << 5) | 29),
                                      WORD((12 << 11) | (34 << 5) | 28), &local));
    // The DOS conversion knows no time zone; the offset takes effect in the local-to-UTC call,
    // which takes off 3600 seconds and turns 12:34:56 into 11:34:56.
    host::setLocalTimeOffset(3600);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    HFILE f = _lcreat("C:\\t", 0);
    // The file calls use an int handle and SetFileTime a pointer-sized one, hence the widening
    // through intptr_t. The null first time is the creation time, left alone; access and write
    // time are both set and both checked.
    ASSERT_TRUE(SetFileTime(HANDLE(intptr_t(f)), nullptr, &utc, &utc));
    _lclose(f);
    struct stat st;
    ASSERT_EQ(stat((root + "/t").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, time_t(951824096)); // 2000-02-29 11:34:56 UTC
    EXPECT_EQ(st.st_atime, time_t(951824096));
    EXPECT_FALSE(SetFileTime(HANDLE(intptr_t(f)), nullptr, nullptr, &utc)) << "closed";
}

// ---- memory ----

TEST_F(HostLayer, MemoryBlocksAreTrackedAndZeroFilledOnRequest) {
    HGLOBAL moveable = GlobalAlloc(GHND, 1024);
    ASSERT_NE(moveable, nullptr);
    char* text = static_cast<char*>(GlobalLock(moveable));
    ASSERT_NE(text, nullptr);
    EXPECT_NE(static_cast<void*>(text), moveable) << "a moveable handle is not the address";
    EXPECT_EQ(GlobalHandle(text), moveable);
    // Joining the first and last byte with OR tests both ends of the block for zero in one
    // comparison.
    EXPECT_EQ(text[0] | text[1023], 0);
    uint8_t* buffer = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, 16));
    EXPECT_EQ(buffer[0], 0xCD) << "no zero fill unless asked";
    EXPECT_EQ(host::liveBlocks(), 2);
    // The 1024 global bytes and the 16 local ones are counted together.
    EXPECT_EQ(host::liveBytes(), 1040u);

    // A fault's number counts from the moment it is set, not from the start of the test. One
    // LocalAlloc has already succeeded above and still the next one fails; likewise the next
    // GlobalAlloc succeeds and the one after it fails.
    host::failCall("LocalAlloc", 1);
    host::failCall("GlobalAlloc", 2);
    EXPECT_EQ(LocalAlloc(LPTR, 8), nullptr);
    HGLOBAL fixed = GlobalAlloc(GPTR, 8);
    EXPECT_NE(fixed, nullptr);
    // A fixed block's handle is its address, so locking it gives back the same value, in contrast
    // to the moveable block above.
    EXPECT_EQ(GlobalLock(fixed), fixed);
    EXPECT_EQ(GlobalAlloc(GPTR, 8), nullptr);

    GlobalUnlock(moveable);
    EXPECT_EQ(GlobalFree(moveable), nullptr);
    EXPECT_EQ(GlobalFree(fixed), nullptr);
    EXPECT_EQ(LocalFree(buffer), nullptr);
    EXPECT_EQ(host::liveBlocks(), 0);
}

TEST_F(HostLayer, FreeingTwiceOrAForeignPointerAborts) {
    // In this style the test program is started again for each death check, which avoids forking a
    // process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HLOCAL block = LocalAlloc(LPTR, 8);
    LocalFree(block);
    EXPECT_DEATH(LocalFree(block), "no live block");
    int onTheStack;
    EXPECT_DEATH(GlobalFree(&onTheStack), "no live block");
    HGLOBAL global = GlobalAlloc(GPTR, 8);
    // The faulty free happens in the child process only, so the block is still live here and has
    // to be freed by the next line.
    EXPECT_DEATH(LocalFree(global), "no live block") << "a global block is no local block";
    GlobalFree(global);
}

// ---- process ----

TEST_F(HostLayer, ExitProcessUnwindsToTheGuard) {
    EXPECT_EQ(host::runGuarded([] { ExitProcess(0); }), 0);
    // -1 means that the function returned by itself, without any call of ExitProcess.
    EXPECT_EQ(host::runGuarded([] {}), -1);
    int reached = 0;
    int inner = 0;
    // An exit unwinds to the nearest guard only. The inner one catches 7, the outer function
    // carries on and sets reached, and its own exit with 3 ends at the outer guard. With the exit
    // at the top of the test that makes three counted calls.
    int outer = host::runGuarded([&] {
        inner = host::runGuarded([&] { ExitProcess(7); });
        reached = 1;
        ExitProcess(3);
    });
    EXPECT_EQ(inner, 7);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(outer, 3);
    EXPECT_EQ(host::callCount("ExitProcess"), 3u);
}

TEST_F(HostLayer, EnvironmentAndWindowsFolderReportTheSizeNeeded) {
    char buffer[8];
    EXPECT_EQ(GetEnvironmentVariableA("TMP", buffer, sizeof buffer), 0u) << "unset by default";
    host::setEnv("TEMP", "C:\\LONGER\\TEMP");
    // The name is found whatever its case. The value has 14 characters, too many for the 8-byte
    // buffer, so the answer is the size needed with the terminator, 15. A value that fits is
    // reported without it, as the 4 for "C:\T" shows.
    EXPECT_EQ(GetEnvironmentVariableA("temp", buffer, sizeof buffer), 15u);
    host::setEnv("TMP", "C:\\T");
    EXPECT_EQ(GetEnvironmentVariableA("TMP", buffer, sizeof buffer), 4u);
    EXPECT_STREQ(buffer, "C:\\T");
    host::setEnv("TMP", "");
    EXPECT_EQ(GetEnvironmentVariableA("TMP", buffer, sizeof buffer), 0u);
    char folder[11];
    EXPECT_EQ(GetWindowsDirectoryA(folder, 10), 11u) << "C:\\WINDOWS needs 11";
    // Exactly enough room has to succeed: 10 characters and the terminator fill the 11 bytes, and
    // the count returned drops to 10.
    EXPECT_EQ(GetWindowsDirectoryA(folder, 11), 10u);
    EXPECT_STREQ(folder, "C:\\WINDOWS");
}

TEST_F(HostLayer, ShellLibraryAndEntryPointsAreConfigurable) {
    HMODULE shell = LoadLibraryA("SHELL32.DLL");
    ASSERT_NE(shell, nullptr);
    EXPECT_NE(GetProcAddress(shell, "SHBrowseForFolder"), nullptr);
    // A null entry makes the lookup fail while the library itself still loads, as on a system
    // whose shell lacks that function.
    host::setShellEntry("SHGetMalloc", nullptr);
    EXPECT_EQ(GetProcAddress(shell, "SHGetMalloc"), nullptr);
    EXPECT_TRUE(FreeLibrary(shell));
    EXPECT_EQ(host::loadedLibraries(), 0);
    // By its full path only in the system folder.
    char folder[20];
    EXPECT_EQ(GetSystemDirectoryA(folder, sizeof folder), 19u);
    EXPECT_STREQ(folder, "C:\\WINDOWS\\SYSTEM32");
    // The full path is matched without regard to case and gives the same handle value as the bare
    // name did. The same file name in another folder is refused.
    EXPECT_EQ(LoadLibraryA("c:\\windows\\system32\\shell32.dll"), shell);
    EXPECT_EQ(LoadLibraryA("C:\\SFX\\SHELL32.DLL"), nullptr);
    EXPECT_TRUE(FreeLibrary(shell));
    host::setShellLibraryPresent(false);
    EXPECT_EQ(LoadLibraryA("Shell32.dll"), nullptr);
}

TEST_F(HostLayer, DllSearchCallsAreOfferedByNameOnly) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    // The step through a plain void function pointer is the usual way to change a function
    // pointer's type without a cast warning from the compiler.
    auto setDirectory = reinterpret_cast<BOOL (*)(LPCSTR)>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDllDirectoryA")));
    ASSERT_NE(setDirectory, nullptr);
    EXPECT_TRUE(setDirectory(""));
    EXPECT_TRUE(host::dllSearch().directorySet);
    EXPECT_FALSE(host::dllSearch().directoryNull);
    host::setDllSearchEntries(false, false);
    EXPECT_EQ(GetProcAddress(kernel, "SetDefaultDllDirectories"), nullptr);
    EXPECT_EQ(GetProcAddress(kernel, "SetDllDirectoryA"), nullptr);
}

TEST_F(HostLayer, RegistryReadsFailForMissingKeysAndSmallBuffers) {
    char value[8];
    // The size goes both ways: the buffer's size on entry, the length with the terminator on
    // return. It is set again before each later query so that none depends on what the previous
    // one left there.
    LONG size = sizeof value;
    EXPECT_NE(RegQueryValueA(HKEY_CLASSES_ROOT, "tolvex\\shell\\open\\command", value, &size),
              ERROR_SUCCESS);
    host::setRegistryValue("tolvex\\shell\\open\\command", "C:\\T.EXE \"%1\"");
    size = sizeof value;
    EXPECT_NE(RegQueryValueA(HKEY_CLASSES_ROOT, "TOLVEX\\shell\\open\\command", value, &size),
              ERROR_SUCCESS);
    char big[261];
    size = sizeof big;
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "tolvex\\shell\\open\\command", big, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(big, "C:\\T.EXE \"%1\"");
    // Thirteen characters and the terminator. The 8-byte buffer above could not hold them, so that
    // query had to fail.
    EXPECT_EQ(size, 14);
}

// ---- text ----

TEST_F(HostLayer, WsprintfFollowsTheWin32Rules) {
    char out[2048];
    struct Case {
        std::string expected;
        int length;
    };
    // The formatting call stands in the argument list, so it has run and filled out before the
    // body compares the text and the returned length.
    auto check = [&](const char* expected, int length) {
        EXPECT_STREQ(out, expected);
        EXPECT_EQ(length, int(std::strlen(expected)));
    };
    check("Bad CRC 0000beef (should be deadbeef)",
          wsprintfA(out, "Bad CRC %08lx (should be %08lx)", 0xBEEFu, 0xDEADBEEFu));
    // The l modifier has to mean 32 bits, as in Win32, even where the host's long has 64: -1
    // printed as %lu is 4294967295.
    check("-1 4294967295 -1 FFFFFFFF", wsprintfA(out, "%ld %lu %d %lX", -1, -1, -1, -1));
    // The sign counts towards the width: -42 in five places with zeros is "-0042", not "-00042".
    check("[  42|42   |00042|-0042]", wsprintfA(out, "[%4d|%-5u|%05i|%05d]", 42, 42, 42, -42));
    check("Drive Q is a c, 100%", wsprintfA(out, "Drive %s is %c %c, 100%%", "Q", 'a', 'c'));
    // The precision cuts before the width pads: "abc" becomes "ab", then gets one blank on the
    // right to fill three places.
    check("[ abc|ab ]", wsprintfA(out, "[%4s|%-3.2s]", "abc", "abc"));
    check("(null)", wsprintfA(out, "%s", static_cast<const char*>(nullptr)));

    const std::string longText(3000, 'y');
    EXPECT_EQ(wsprintfA(out, "%s%s", longText.c_str(), "tail"), 1023);
    EXPECT_EQ(std::strlen(out), 1023u) << "output stops at 1024 bytes with the terminator";
}

TEST_F(HostLayer, CharNextStepsOverDoubleByteCharacters) {
    // The literal is split because a hex escape takes every hex digit that follows, and 'b' is
    // one. The bytes are a, 82, 5C, b, 81 and the terminator, at offsets 0 to 5.
    const char text[] = "a\x82\x5C"
                        "b\x81";
    EXPECT_EQ(CharNextA(text + 1), text + 2) << "single-byte code page";
    // The pairs are the lead-byte ranges, both ends included. Before this call the byte 82 was
    // stepped over alone; now it takes the next byte with it.
    host::setCodePage(932, {{0x81, 0x9F}, {0xE0, 0xFC}});
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(CharNextA(text), text + 1);
    EXPECT_EQ(CharNextA(text + 1), text + 3) << "lead byte 82 takes the trail byte 5C";
    EXPECT_EQ(CharNextA(text + 4), text + 5) << "a lead byte at the end stands alone";
    EXPECT_EQ(CharNextA(text + 5), text + 5) << "the terminator is not passed";
}

TEST_F(HostLayer, OemTextBecomesAnsiInPlace) {
    // Split for the same reason as above: 'b', 'e' and '5' would otherwise be read as part of the
    // escapes.
    char text[] = "\x81"
                  "ber \x9C"
                  "5 \xE1";
    // Source and target may be the same buffer because each byte becomes exactly one byte. The
    // length leaves out the terminator, which stays in place for the comparison.
    ASSERT_TRUE(OemToCharBuffA(text, text, sizeof text - 1));
    EXPECT_STREQ(text, "\xFC"
                       "ber \xA3"
                       "5 \xDF");
}

// ---- the scripted user and the window doubles ----

TEST_F(HostLayer, MessageBoxesAreLoggedAndAnsweredFromTheQueue) {
    HWND owner = HWND(uintptr_t(0x1234));
    // Queued answers are used up in order by the next two boxes. Once the queue is empty, each box
    // gets the default for its buttons, as the table below lists.
    host::answerNextBox(IDNO);
    host::answerNextBox(IDCANCEL);
    EXPECT_EQ(MessageBoxA(owner, "File x already exists.", "Title", MB_YESNOCANCEL), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "q", "Title", MB_OKCANCEL), IDCANCEL);
    struct Case {
        UINT style;
        int answer;
    } defaults[] = {{MB_OK | MB_ICONERROR, IDOK},
                    {MB_OKCANCEL, IDOK},
                    {MB_ABORTRETRYIGNORE | MB_ICONQUESTION, IDABORT},
                    {MB_YESNOCANCEL, IDYES},
                    {MB_YESNO | MB_ICONQUESTION, IDYES}};
    for (const Case& c : defaults)
        EXPECT_EQ(MessageBoxA(nullptr, "t", "c", c.style), c.answer) << c.style;

    int hookCalls = 0;
    host::setBoxHook([&](const host::Box& box) {
        hookCalls++;
        return box.text == "swap" ? IDRETRY : 0;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "swap", "c", MB_ABORTRETRYIGNORE), IDRETRY);
    EXPECT_EQ(hookCalls, 1);

    const auto& log = host::boxes();
    // Two boxes answered from the queue, five by default and one by the hook: each is logged,
    // however its answer came about.
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0].owner, owner);
    EXPECT_EQ(log[0].text, "File x already exists.");
    EXPECT_EQ(log[0].caption, "Title");
    EXPECT_EQ(log[0].style, UINT(MB_YESNOCANCEL));
    EXPECT_EQ(log[0].answer, IDNO);
}

// The dialog procedure under test. It fills control 106 when the dialog starts and ends the dialog
// with 42 on command 2; these are the two messages the hook below sends.
INT_PTR CALLBACK recordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) SetDlgItemTextA(dialog, 106, "C:\\OUT");
    if (message == WM_COMMAND && wParam == 2) EndDialog(dialog, 42);
    return TRUE;
}

TEST_F(HostLayer, DialogsRunThroughTheHookAndControlsAreRecorded) {
    HGLOBAL block = GlobalAlloc(GHND, 600); // smaller than 1024: the copy stays inside
    BYTE* bytes = static_cast<BYTE*>(GlobalLock(block));
    bytes[0] = 0xC0;
    host::markControlAbsent(115);
    // The hook stands in for the user and the message loop: it has to send WM_INITDIALOG and the
    // command itself. Its own return value of 0 gives way to the 42 passed to EndDialog.
    host::setDialogHook([](host::Dialog& d) -> INT_PTR {
        d.procedure(d.window, WM_INITDIALOG, 0, d.parameter);
        EXPECT_EQ(GetDlgItem(d.window, 115), nullptr);
        HWND edit = GetDlgItem(d.window, 106);
        EXPECT_EQ(host::parentOf(edit), d.window);
        // Looking up a control again has to give the same window, since callers may compare or
        // keep the handle.
        EXPECT_EQ(GetDlgItem(d.window, 106), edit);
        d.procedure(d.window, WM_COMMAND, 2, 0);
        return 0;
    });
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bytes), nullptr,
                                      recordingProc, 5),
              42)
        << "the EndDialog result";
    ASSERT_EQ(host::dialogs().size(), 1u);
    EXPECT_EQ(host::dialogs()[0].templateBytes.size(), 600u);
    EXPECT_EQ(host::dialogs()[0].templateBytes[0], 0xC0);
    EXPECT_EQ(host::dlgItemText(106), "C:\\OUT");
    char text[4];
    // The text is still there after the dialog has ended and is found by control number even with
    // a null window. Four bytes hold three characters and the terminator, so the text is cut to
    // "C:\".
    EXPECT_EQ(GetDlgItemTextA(nullptr, 106, text, sizeof text), 3u);
    EXPECT_STREQ(text, "C:\\");
    EXPECT_EQ(host::callsNamed("EndDialog").size(), 1u);
    GlobalUnlock(block);
    GlobalFree(block);

    host::setDialogHook(nullptr);
    // With no hook set, the queued value becomes the dialog's result. -1 is what Win32 returns
    // when a dialog cannot be created.
    host::queueDialogResult(-1);
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, nullptr, nullptr, recordingProc, 0), -1);

    HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    EXPECT_NE(wait, arrow);
    SetCursor(wait);
    // SetCursor returns the cursor it replaces, which lets a caller restore it later.
    EXPECT_EQ(SetCursor(arrow), wait);
    EXPECT_EQ(host::currentCursor(), arrow);
}

} // namespace
