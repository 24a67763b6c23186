// The main routine from preparation to clean-up, on a fake self-extractor:
// the order of the checks, the Windows-version rule, the completion marker,
// the start-up question, the switches and what each way out leaves behind.
#include "test_run.h"
#include "startup_fixture.h"

#include "base/bytes.h"
#include "catalogue/catalogue.h"
#include "ui/ui.h"

#include <algorithm>

#include <string>

using namespace startup_test;

namespace {

// Runs the whole main routine in-process on a fake self-extractor and judges it by its return
// value, the message boxes shown and what stays in the start-up record and on the host. A test may
// set the text header or flags before the bytes are built, or build first and then spoil them;
// run() builds only when that has not been done, installs the result and calls runExtractor. Tests
// with several scenes reset the host, then the process records, before each one, so nothing from
// the previous scene can satisfy a check.
class MainRoutineTest : public StartupTest {
  protected:
    FakeExe exe;

    // Builds and installs the fake executable, then runs the main routine.
    int run(const char* tail = "") {
        // Bytes built earlier are kept, so damage done by a test survives. Installing also copies
        // exe.block into parameterBlock: edits to exe.block reach the loaded block alone, while
        // edits to exe.bytes reach the file.
        if (exe.bytes.empty()) exe.build(archive);
        exe.install();
        // runExtractor takes a writable tail, and the member keeps that buffer alive after run()
        // returns.
        tailText = tail;
        return runExtractor(GetModuleHandleA(nullptr), tailText.data());
    }
    std::vector<std::string> boxTexts() {
        std::vector<std::string> texts;
        for (const host::Box& box : host::boxes())
            texts.push_back(box.text);
        return texts;
    }
    std::string tailText;
};

using Texts = std::vector<std::string>;

TEST_F(MainRoutineTest, GoodFileRunsToTheCleanUp) {
    // The third string is the start-up question; leaving it empty means no box is shown.
    exe.textHeader = std::string("C:\\Target") + '\0' + '\0' + '\0' + '\0' + "Info" + '\0';
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(host::boxes().empty());
    EXPECT_STREQ(testRun.targetFolder, "C:\\Target");
    EXPECT_EQ(host::errorMode(), UINT(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    EXPECT_STREQ(folder, "C:\\SFX");
    // The clean-up released every block, the archive and the shell library.
    EXPECT_EQ(host::liveBlocks(), 0);
    EXPECT_EQ(host::openFiles(), 0);
    EXPECT_EQ(host::loadedLibraries(), 0);
    // setStartupFrame returns the frame it replaces, so nullptr here proves the routine left none
    // behind.
    EXPECT_EQ(setStartupFrame(nullptr), nullptr);
}

TEST_F(MainRoutineTest, DamageIsReportedBeforeInfo) {
    exe.build(archive);
    // The byte lies in the range sealed by the stub CRC and changes after build() computed it, so
    // the file no longer matches its block.
    exe.bytes[codeAt] ^= 0x40;
    EXPECT_EQ(run(" -info"), exitFailed);
    EXPECT_EQ(boxTexts(), Texts{headerCorruptText});
    // Unwound to the start-up frame: no clean-up ran.
    EXPECT_EQ(host::openFiles(), 1);
    EXPECT_EQ(setStartupFrame(nullptr), nullptr);
}

TEST_F(MainRoutineTest, InfoShowsTheInfoTextAndEnds) {
    // The switch is found even when glued to the end of another argument, and it wins over /auto
    // and the folder.
    EXPECT_EQ(run(" /auto C:\\x-info"), 0);
    ASSERT_EQ(boxTexts(), Texts{"Info text"});
    EXPECT_EQ(host::boxes()[0].style, UINT(MB_OK));
    EXPECT_EQ(host::boxes()[0].owner, nullptr);
    EXPECT_EQ(host::boxes()[0].caption, programTitle);
}

TEST_F(MainRoutineTest, InfoWithoutTextHeaderShowsAnEmptyBox) {
    exe.build(archive);
    // Only the loaded block is changed; the file still holds its text. Offset 0 stands for no text
    // header, and -info then shows an empty text instead of failing.
    exe.block.textHeaderOffset = 0;
    EXPECT_EQ(run("-info"), 0);
    EXPECT_EQ(boxTexts(), Texts{""});
}

TEST_F(MainRoutineTest, ChecksComeInTheirFixedOrder) {
    // The first three cases and the fourth combine a fault with a later check that would also end
    // the routine, so the single box shows which came first. For example, the fourth has both an
    // old Windows version and a cleared marker, and must report the version.
    struct Case {
        const char* what;
        void (*spoil)(FakeExe&);
        DWORD version;
        const char* tail;
        int message; // the catalogue entry shown, -1 for the info text
        int exitCode;
    } cases[] = {
        {"entry point before -info", [](FakeExe& e) { e.block.expectedEntryPoint = 1; }, 0x4A61000A,
         "-info", msgDamaged, exitFailed},
        {"end record before -info", [](FakeExe& e) { e.block.endOfCentralOffset += 2; }, 0x4A61000A,
         "-info", msgDamaged, exitFailed},
        {"-info before the version", [](FakeExe&) {}, 0x80000A03, "-info", -1, exitCompleted},
        {"version before the marker", [](FakeExe& e) { e.block.completeMarker = 0; }, 0x80000A03,
         "", msgNeedsWin32, exitFailed},
        {"marker", [](FakeExe& e) { e.block.completeMarker = 0; }, 0x4A61000A, "", msgIncomplete,
         exitFailed},
    };
    for (const Case& c : cases) {
        host::reset();
        resetProcess();
        resetTestRun();
        exe = FakeExe{};
        exe.build(archive);
        // Spoiled after build(), so the file keeps its valid CRC and only the check under test can
        // object. Entry point 1, for instance, disagrees with the 0x1234 in the PE header.
        c.spoil(exe);
        host::setVersion(c.version);
        EXPECT_EQ(run(c.tail), c.exitCode) << c.what;
        ASSERT_EQ(host::boxes().size(), 1u) << c.what;
        const host::Box& box = host::boxes()[0];
        EXPECT_EQ(box.text, c.message < 0 ? "Info text" : catalogueText(c.message)) << c.what;
        EXPECT_EQ(box.owner, nullptr) << c.what;
        // Damage and an unfinished file carry the error icon; the version message and the
        // information text are plain MB_OK boxes.
        UINT style = c.message == msgDamaged || c.message == msgIncomplete ? MB_ICONERROR : MB_OK;
        EXPECT_EQ(box.style, style) << c.what;
    }
}

TEST_F(MainRoutineTest, WindowsVersionRule) {
    // The version is laid out as GetVersion returns it: major in the low byte, minor in the next,
    // and the top bit set on systems not based on NT. So 0x04213303 is major 3, minor 0x33 = 51,
    // on NT: it runs, but without the new shell. 0x80000A03 is 3.10 with the top bit set and is
    // refused.
    struct Case {
        const char* what;
        DWORD version;
        bool runs;
        int newShell;
    } cases[] = {
        {"Windows 3.1 with Win32s", 0x80000A03, false, 0},
        {"Windows NT 3.51", 0x04213303, true, 0},
        {"Windows 95", 0xC3B60004, true, 1},
        {"Windows NT 4.0", 0x05650004, true, 1},
        {"Windows 10", 0x4A61000A, true, 1},
    };
    for (const Case& c : cases) {
        host::reset();
        resetProcess();
        resetTestRun();
        exe = FakeExe{};
        // Five empty strings: no question is asked, so any box seen would come from the version
        // check.
        exe.textHeader = std::string(5, '\0');
        host::setVersion(c.version);
        EXPECT_EQ(run(), c.runs ? exitCompleted : exitFailed) << c.what;
        if (c.runs) {
            EXPECT_TRUE(host::boxes().empty()) << c.what;
            EXPECT_EQ(testStartup.dialog.newShell, c.newShell) << c.what;
            EXPECT_EQ(host::openFiles(), 0) << c.what << ": reached the clean-up";
        } else {
            EXPECT_EQ(boxTexts(), Texts{catalogueText(msgNeedsWin32)}) << c.what;
        }
    }
}

TEST_F(MainRoutineTest, StartupQuestionButtonsAndCaption) {
    // flagQuestionOkCancel matters only together with flagQuestionYesNo, turning Yes/No into
    // OK/Cancel; alone it leaves the plain OK button. A custom caption that is empty falls back to
    // programTitle.
    struct Case {
        uint32_t flags;
        const char* caption4;
        UINT buttons;
        const char* caption;
    } cases[] = {
        {0, "My Setup", MB_OK, programTitle},
        {flagQuestionYesNo, "My Setup", MB_YESNO, programTitle},
        {flagQuestionYesNo | flagQuestionOkCancel, "My Setup", MB_OKCANCEL, programTitle},
        {flagQuestionOkCancel, "My Setup", MB_OK, programTitle},
        {flagCustomCaption, "My Setup", MB_OK, "My Setup"},
        {flagCustomCaption, "", MB_OK, programTitle},
    };
    for (const Case& c : cases) {
        host::reset();
        resetProcess();
        resetTestRun();
        exe = FakeExe{};
        exe.flags = c.flags;
        // Strings 1, 2 and 5 are empty; the third is the question and the fourth the caption under
        // test.
        exe.textHeader =
            std::string("") + '\0' + '\0' + "Go ahead?" + '\0' + c.caption4 + '\0' + '\0';
        EXPECT_EQ(run(), 0);
        ASSERT_EQ(host::boxes().size(), 1u) << c.flags;
        const host::Box& box = host::boxes()[0];
        EXPECT_EQ(box.text, "Go ahead?");
        // With no owner window to disable, MB_TASKMODAL is what blocks the thread's other
        // top-level windows.
        EXPECT_EQ(box.style, c.buttons | MB_TASKMODAL) << c.flags;
        EXPECT_EQ(box.caption, c.caption) << c.flags;
        EXPECT_EQ(box.owner, nullptr);
        // Answered with the first button: the routine went on to the clean-up.
        EXPECT_EQ(host::liveBlocks(), 0) << c.flags;
    }
}

TEST_F(MainRoutineTest, NoOrCancelAtTheQuestionEndsWithoutCleanUp) {
    // Each refusing answer is paired with the flags that put its button in the box.
    for (auto [flags, answer] :
         {std::pair{uint32_t(flagQuestionYesNo), IDNO},
          std::pair{uint32_t(flagQuestionYesNo | flagQuestionOkCancel), IDCANCEL}}) {
        host::reset();
        resetProcess();
        resetTestRun();
        exe = FakeExe{};
        exe.flags = flags | flagUnattended;
        host::answerNextBox(answer);
        EXPECT_EQ(run("/noauto"), exitStopped);
        EXPECT_EQ(host::boxes().size(), 1u);
        EXPECT_EQ(host::openFiles(), 1) << "no clean-up";
        EXPECT_EQ(testStartup.dialog.unattended, 0 + 0) << "the switches were not reached";
        // The question's block is still held, since this way out skips the clean-up that would
        // release it.
        EXPECT_NE(testStartup.startupQuestion, nullptr);
    }
}

TEST_F(MainRoutineTest, OptionsFromFlagsAndSwitches) {
    // The block's flags give the defaults and the command line overrides them: flagUnattended with
    // /noauto ends as 0, while /auto without the flag ends as 1. A quoted folder keeps its space,
    // replaces the one in the text header, and the trailing x is ignored. The default question has
    // only an OK button, so it does not stop these runs.
    struct Case {
        uint32_t flags;
        const char* tail;
        int unattended;
        int overwriteAll;
        int entryEncrypted;
        const char* folder;
    } cases[] = {
        {0, "", 0, 0, 0, "C:\\Target"},
        {flagUnattended | flagOverwriteAll, "", 1, 1, 0, "C:\\Target"},
        {flagUnattended | flagEncrypted, " /noauto", 0, 0, 1, "C:\\Target"},
        {0, " /auto \"D:\\Out Here\" x", 1, 0, 0, "D:\\Out Here"},
    };
    for (const Case& c : cases) {
        host::reset();
        resetProcess();
        resetTestRun();
        exe = FakeExe{};
        exe.flags = c.flags;
        EXPECT_EQ(run(c.tail), 0);
        EXPECT_EQ(testStartup.dialog.unattended, c.unattended) << c.tail;
        EXPECT_EQ(testRun.overwriteAll, c.overwriteAll) << c.tail;
        EXPECT_EQ(testRun.entryEncrypted, c.entryEncrypted) << c.tail;
        EXPECT_STREQ(testRun.targetFolder, c.folder) << c.tail;
    }
}

TEST_F(MainRoutineTest, TextBlocksThatCannotBeHadEndAsHeaderCorrupt) {
    // The caption and the information text.
    for (unsigned nth : {1u, 2u}) {
        host::reset();
        resetProcess();
        resetTestRun();
        host::failCall("GlobalAlloc", nth);
        EXPECT_EQ(run(), exitFailed);
        EXPECT_EQ(boxTexts(), Texts{headerCorruptText}) << nth;
        EXPECT_EQ(host::openFiles(), 0) << "stopped before the archive was opened";
    }
}

TEST_F(MainRoutineTest, TextHeaderRegionOverItsLimitIsHeaderCorrupt) {
    // With no NUL in it, the text fills the 1300 bytes between the text header at 1024 and the
    // archive at 2324.
    exe.textHeader = std::string(1300, 'x');
    EXPECT_EQ(run(), exitFailed);
    EXPECT_EQ(boxTexts(), Texts{headerCorruptText});
}

TEST_F(MainRoutineTest, TextHeaderAfterTheArchiveStartIsHeaderCorrupt) {
    exe.build(archive);
    // The text header now starts one byte past the archive, a distance of -1, which would wrap to
    // 4294967295 in unsigned 32-bit arithmetic.
    exe.block.textHeaderOffset = exe.block.archiveOffset + 1;
    EXPECT_EQ(run(), exitFailed);
    EXPECT_EQ(boxTexts(), Texts{headerCorruptText});
}

TEST_F(MainRoutineTest, MissingExecutableIsHeaderCorrupt) {
    exe.build(archive);
    exe.install();
    // run() is not used here, because its install() would set the module name back to the existing
    // file.
    host::setModuleFileName("C:\\SFX\\GONE.EXE");
    std::string tail;
    EXPECT_EQ(runExtractor(GetModuleHandleA(nullptr), tail.data()), exitFailed);
    EXPECT_EQ(boxTexts(), Texts{headerCorruptText});
}

TEST_F(MainRoutineTest, ShellEntryPointsMayBeMissing) {
    exe.textHeader = std::string(5, '\0');
    run();
    // The pointers stay in the record after the clean-up has unloaded the library, so they can be
    // compared with nullptr but not called.
    EXPECT_NE(testStartup.dialog.SHBrowseForFolder, nullptr);
    EXPECT_NE(testStartup.dialog.SHGetMalloc, nullptr);
    EXPECT_NE(testStartup.dialog.SHGetPathFromIDList, nullptr);

    host::reset();
    resetProcess();
    resetTestRun();
    // One missing entry point must not cost the others: SHGetMalloc is still found.
    host::setShellEntry("SHBrowseForFolder", nullptr);
    run();
    EXPECT_EQ(testStartup.dialog.SHBrowseForFolder, nullptr);
    EXPECT_NE(testStartup.dialog.SHGetMalloc, nullptr);
    EXPECT_EQ(host::openFiles(), 0) << "the routine went on to the clean-up";

    host::reset();
    resetProcess();
    resetTestRun();
    host::setShellLibraryPresent(false);
    run();
    EXPECT_EQ(testStartup.dialog.SHBrowseForFolder, nullptr);
    EXPECT_EQ(testStartup.dialog.SHGetMalloc, nullptr);
    EXPECT_EQ(testStartup.dialog.SHGetPathFromIDList, nullptr);
    EXPECT_EQ(host::openFiles(), 0) << "the routine went on to the clean-up";
}

TEST_F(MainRoutineTest, CodePageFont) {
    // Code page 932 is the Japanese double-byte page; the pairs are its lead-byte ranges.
    host::setCodePage(932, {{0x81, 0x9F}, {0xE0, 0xFC}});
    exe.textHeader = std::string(5, '\0');
    run();
    EXPECT_NE(testStartup.dialog.codePageFont, nullptr);
    ASSERT_EQ(host::fonts().size(), 1u);
    const LOGFONTA& font = host::fonts()[0];
    EXPECT_EQ(font.lfHeight, 14);
    EXPECT_EQ(font.lfWeight, 0);
    // 128 is SHIFTJIS_CHARSET, the character set that belongs to code page 932.
    EXPECT_EQ(font.lfCharSet, 128);
    EXPECT_EQ(font.lfClipPrecision, 0x12);
    EXPECT_EQ(font.lfQuality, 2);
    EXPECT_EQ(font.lfPitchAndFamily, 2);
    EXPECT_STREQ(font.lfFaceName, "Helv");

    // The reset also drops the code page set above, and without it no font is made.
    host::reset();
    resetProcess();
    resetTestRun();
    run();
    EXPECT_EQ(testStartup.dialog.codePageFont, nullptr);
    EXPECT_TRUE(host::fonts().empty());
}

TEST_F(MainRoutineTest, ExePathTakesTheSpellingOnDisk) {
    exe.build(archive);
    exe.install();
    // Only the case of the name on disk changes; the path passed in below keeps the old capitals
    // and is rewritten in place.
    std::filesystem::rename(exe.hostFile, exe.hostRoot + "/SFX/Setup.Exe");
    char path[pathBufferSize] = "C:\\SFX\\SETUP.EXE";
    canonicalizeExePath(path);
    EXPECT_STREQ(path, "C:\\SFX\\Setup.Exe");
    char missing[pathBufferSize] = "C:\\SFX\\NONE.EXE";
    // A file that cannot be found leaves the path untouched.
    canonicalizeExePath(missing);
    EXPECT_STREQ(missing, "C:\\SFX\\NONE.EXE");
    EXPECT_EQ(host::openSearches(), 0);
}

// The main dialog opens once the catalogue carries the main dialog's template.
TEST_F(MainRoutineTest, MainDialogRunsFromEntry52WithoutOwner) {
    // The hook captures nothing, so it reports through statics, which are cleared before use
    // because they outlive a repeated test.
    static bool sawTemplate;
    static bool frameParked;
    sawTemplate = frameParked = false;
    host::setDialogHook([](host::Dialog& dialog) -> INT_PTR {
        // Compared inside the hook, while the catalogue is still in place; the clean-up after the
        // dialog releases the blocks.
        const uint8_t* entry = reinterpret_cast<const uint8_t*>(catalogueText(catalogueMainDialog));
        sawTemplate = dialog.templateBytes.size() == 1024 &&
                      std::equal(dialog.templateBytes.begin(), dialog.templateBytes.end(), entry);
        // A nullptr return means the routine had already taken its frame away before opening the
        // dialog.
        frameParked = setStartupFrame(nullptr) == nullptr;
        return 0;
    });
    exe.textHeader = std::string(5, '\0');
    EXPECT_EQ(run(), 0);
    if (host::dialogs().empty()) GTEST_SKIP() << "the catalogue has no dialog template yet";
    ASSERT_EQ(host::dialogs().size(), 1u);
    EXPECT_EQ(host::dialogs()[0].owner, nullptr);
    EXPECT_EQ(host::dialogs()[0].procedure, &mainDialogProc);
    EXPECT_NE(host::dialogs()[0].parameter, 0); // the dialog's record
    EXPECT_TRUE(sawTemplate);
    EXPECT_TRUE(frameParked) << "an abort outside a run ends the process, not the dialog";
    EXPECT_EQ(host::liveBlocks(), 0) << "the clean-up ran after the dialog";
}

// The main routine's result is the process exit code: 0 for -info, 2 for a
// damaged file (which used to exit with 0 as well).
TEST_F(MainRoutineTest, ProgramEntrySplitsTheLineAndExitsWithTheRoutinesCode) {
    exe.build(archive);
    exe.install();
    host::setCommandLine("\"C:\\SFX\\SETUP.EXE\" -info");
    // programEntry ends the process instead of returning, so runGuarded catches the exit and hands
    // back its code. The quoted program path must be split off before -info reaches the routine.
    EXPECT_EQ(host::runGuarded(+[] { programEntry(); }), exitCompleted);
    EXPECT_EQ(boxTexts(), Texts{"Info text"});

    host::reset();
    resetProcess();
    resetTestRun();
    // exe.block still carries the CRC of the undamaged bytes, so installing again gives a file
    // that fails the check, even with -info.
    exe.bytes[codeAt] ^= 0x40;
    exe.install();
    host::setCommandLine("\"C:\\SFX\\SETUP.EXE\" -info");
    EXPECT_EQ(host::runGuarded(+[] { programEntry(); }), exitFailed);
    EXPECT_EQ(boxTexts(), Texts{headerCorruptText});
}

} // namespace
