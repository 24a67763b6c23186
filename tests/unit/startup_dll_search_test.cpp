// Where DLLs may come from: the process entry restricts the DLL search to the
// system folder before any other platform call (any of which may load a DLL),
// where the platform offers the calls for it, and the shell library loads by
// its full path in the system folder, never by bare name.
#include "test_run.h"
#include "startup_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace startup_test;

namespace {

using Names = std::vector<std::string>;

class DllSearchTest : public StartupTest {
  protected:
    FakeExe exe;
    char noTail[1] = "";

    // Installs a fake self-extractor without a start-up question.
    void install() {
        exe.textHeader = std::string(5, '\0');
        exe.build(archive);
        exe.install();
    }
    // The whole process from its entry routine, with every platform call traced.
    int runProcess() {
        install();
        host::traceCalls();
        return host::runGuarded([] { programEntry(); });
    }
    // The traced calls before the first one that is not a step of the restriction.
    static Names restrictionPrefix() {
        const Names& trace = host::callTrace();
        auto isRestrictionStep = [](const std::string& call) {
            return call == "GetModuleHandleA" || call == "GetProcAddress" ||
                   call == "SetDefaultDllDirectories" || call == "SetDllDirectoryA";
        };
        return Names(trace.begin(),
                     std::find_if_not(trace.begin(), trace.end(), isRestrictionStep));
    }
    static long countOf(const Names& names, const char* call) {
        return std::count(names.begin(), names.end(), call);
    }
};

TEST_F(DllSearchTest, RestrictionComesBeforeEveryOtherPlatformCall) {
    struct Case {
        const char* platform;
        bool setDefault;   // SetDefaultDllDirectories offered
        bool setDirectory; // SetDllDirectoryA offered
    } cases[] = {
        {"Windows 8 and later", true, true},
        {"Windows XP SP1 to Vista", false, true},
        {"Windows 95", false, false},
    };
    for (const Case& c : cases) {
        host::reset();
        resetProcess();
        resetTestRun();
        exe = FakeExe{};
        host::setDllSearchEntries(c.setDefault, c.setDirectory);
        EXPECT_EQ(runProcess(), 0) << c.platform;

        const host::DllSearch& search = host::dllSearch();
        EXPECT_EQ(search.defaultSet, c.setDefault) << c.platform;
        if (c.setDefault) {
            EXPECT_EQ(search.defaultFlags, DWORD(LOAD_LIBRARY_SEARCH_SYSTEM32)) << c.platform;
        }
        EXPECT_EQ(search.directorySet, c.setDirectory) << c.platform;
        if (c.setDirectory) {
            // "" takes the current folder out; none would put it back.
            EXPECT_FALSE(search.directoryNull) << c.platform;
            EXPECT_EQ(search.directory, "") << c.platform;
        }

        // Every call the restriction made came before any other call: the
        // whole trace of both calls lies in its leading run of look-ups.
        const Names prefix = restrictionPrefix();
        const Names& trace = host::callTrace();
        for (const char* call : {"SetDefaultDllDirectories", "SetDllDirectoryA"})
            EXPECT_EQ(countOf(prefix, call), countOf(trace, call)) << c.platform << ": " << call;

        // Without the calls the program goes on as ever: the shell's entry
        // points, the dialog and the clean-up.
        EXPECT_EQ(host::libraryRequests(), Names{"C:\\WINDOWS\\SYSTEM32\\SHELL32.DLL"})
            << c.platform;
        EXPECT_NE(testStartup.dialog.SHBrowseForFolder, nullptr) << c.platform;
        EXPECT_EQ(host::dialogs().size(), 1u) << c.platform;
        EXPECT_EQ(host::loadedLibraries(), 0) << c.platform;
        EXPECT_EQ(trace.back(), "ExitProcess") << c.platform;
    }
}

TEST_F(DllSearchTest, ShellLibraryLoadsByItsFullPathInTheSystemFolder) {
    struct Case {
        const char* systemFolder;
        const char* requested; // nullptr: nothing is loaded
    } cases[] = {
        {"C:\\WINDOWS\\SYSTEM32", "C:\\WINDOWS\\SYSTEM32\\SHELL32.DLL"},
        {"C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\SYSTEM\\SHELL32.DLL"}, // Windows 95
        {"D:\\WINNT\\System32", "D:\\WINNT\\System32\\SHELL32.DLL"},
        // A system folder that does not fit a path buffer, cut or not, is no
        // place to load from.
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string folder = c.systemFolder;
        if (folder.empty()) folder = "C:\\" + std::string(pathBufferSize, 'S');
        host::reset();
        resetProcess();
        resetTestRun();
        exe = FakeExe{};
        install();
        host::setSystemDirectory(folder);
        EXPECT_EQ(runExtractor(GetModuleHandleA(nullptr), noTail), 0);
        EXPECT_EQ(host::libraryRequests(), c.requested ? Names{c.requested} : Names{}) << folder;
        EXPECT_EQ(testStartup.dialog.SHBrowseForFolder != nullptr, c.requested != nullptr)
            << folder;
        EXPECT_EQ(host::dialogs().size(), 1u) << folder;
    }
}

TEST_F(DllSearchTest, WithoutTheSystemFolderThereIsNoShellButTheProgramGoesOn) {
    install();
    host::failCall("GetSystemDirectoryA", 1);
    EXPECT_EQ(runExtractor(GetModuleHandleA(nullptr), noTail), 0);
    EXPECT_EQ(host::callCount("LoadLibraryA"), 0u) << "never by bare name";
    EXPECT_EQ(testStartup.dialog.SHBrowseForFolder, nullptr);
    EXPECT_EQ(testStartup.dialog.SHGetMalloc, nullptr);
    EXPECT_EQ(testStartup.dialog.SHGetPathFromIDList, nullptr);
    EXPECT_EQ(host::dialogs().size(), 1u);
}

} // namespace
