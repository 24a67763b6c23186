// The two frames: an abort inside a run reaches the run frame (which closes
// the open output file and restores cursor and runBusy); outside a run it
// reaches the start-up frame; with the dialog open the process ends with the
// exit code the abort left.
#include "test_run.h"
#include "startup_fixture.h"
#include "catalogue_support.h"

#include "codec/crc32.h"
#include "base/bytes.h"
#include "catalogue/catalogue.h"
#include "extract/extract.h"
#include "ui/ui.h"

#include <string>

using namespace startup_test;

namespace {

// Checks where an abort lands by driving the extraction and the error calls against a simulated
// Windows host. SetUp leaves the fake executable's archive open, the decoding buffers allocated
// and a half-written output file pending, so the run frame has something to close.
// runInsideStartupFrame wraps a run in an outer frame, so an abort that escapes the run shows up
// as a failure. Tests that need no pending file close it and zero its handle first. TearDown
// releases the state before the base class resets the host.
class FramesTest : public StartupTest {
  protected:
    void SetUp() override {
        // The base goes first: it resets the host and the records, which would wipe anything
        // prepared here, and makes the archive that exe.build needs.
        StartupTest::SetUp();
        useCompiledCatalogue();
        exe.build(archive);
        exe.install();
        // 17 is the 16 characters of the path plus its NUL. resetTestRun points testRun.exePath at
        // this buffer, so the run gets the name too.
        copyBytes(testStartup.exePath, exeWinPath, 17);
        testRun.waitCursor = LoadCursorA(nullptr, IDC_WAIT);
        testRun.arrowCursor = LoadCursorA(nullptr, IDC_ARROW);
        openArchive(&testRun);
        assembleSignatures(&testRun);
        buildCrcTable();
        testRun.inflateWindow = static_cast<uint8_t*>(LocalAlloc(LPTR, inflateWindowAlloc));
        testRun.inputBuffer = static_cast<uint8_t*>(LocalAlloc(LPTR, streamBufferAlloc));
        testRun.outputBuffer = static_cast<uint8_t*>(LocalAlloc(LPTR, streamBufferAlloc));
        copyBytes(testRun.targetFolder, "C:\\OUT", 7);
        // Stands for an entry caught half-way; its 14 bytes show later that the file was closed
        // but kept.
        testRun.outputFile = _lcreat("C:\\SFX\\PARTLY.TXT", 0);
        ASSERT_NE(testRun.outputFile, HFILE_ERROR);
        _lwrite(testRun.outputFile, "written so far", 14);
    }
    void TearDown() override {
        // Must precede the base TearDown, whose host::reset() drops the blocks that releaseState
        // is to free.
        releaseState(&testStartup);
        StartupTest::TearDown();
    }

    // runExtraction inside a start-up frame, which must not be reached.
    int runInsideStartupFrame() {
        // Static because the lambda becomes a plain function pointer and cannot capture a local.
        // The -1 marks a run that never returned.
        static int result;
        result = -1;
        bool unwound = unwindsToStartupFrame(
            [] { result = runExtraction(&testRun, &dialogProgress, &dialogState); });
        EXPECT_FALSE(unwound) << "the run frame took the abort";
        return result;
    }
    void expectRunFrameCleanedUp() {
        EXPECT_EQ(testRun.outputFile, 0);
        EXPECT_EQ(host::openFiles(), 1) << "only the archive is still open";
        EXPECT_EQ(host::currentCursor(), testRun.arrowCursor);
        EXPECT_FALSE(runActive());
        EXPECT_FALSE(runActive());
    }
    FakeExe exe;
};

TEST_F(FramesTest, FailedSeekAtTheRunStartEndsTheRunWithCode2) {
    host::failCall("_llseek", 1);
    // The run's result and the process exit code are separate: the disk prompt test also returns
    // abortGiveUp, yet leaves exitStopped instead of exitFailed.
    EXPECT_EQ(runInsideStartupFrame(), abortGiveUp);
    EXPECT_EQ(exitCode(), exitFailed);
    EXPECT_TRUE(lastBoxIs(catalogueText(msgIoError)));
    EXPECT_EQ(host::boxes().back().style, UINT(MB_ICONERROR));
    expectRunFrameCleanedUp();
    // The partly written file stays on disk as it was.
    EXPECT_EQ(readBytes(exe.hostRoot + "/SFX/PARTLY.TXT").size(), 14u);
}

TEST_F(FramesTest, AbortAtTheDiskPromptEndsTheRunWithCode2) {
    // A multi-disk run compares the drive's label, and this one does not match, so the prompt
    // appears.
    testRun.multiDisk = 1;
    host::setDriveLabel('C', "NOLABEL");
    host::answerNextBox(IDABORT);
    EXPECT_EQ(runInsideStartupFrame(), abortGiveUp);
    EXPECT_EQ(exitCode(), exitStopped) << "the user gave up; nothing failed";
    ASSERT_EQ(host::boxes().size(), 1u);
    EXPECT_EQ(host::boxes()[0].style, UINT(MB_ABORTRETRYIGNORE | MB_ICONQUESTION));
    EXPECT_EQ(testRun.outputFile, 0);
    EXPECT_EQ(host::currentCursor(), testRun.arrowCursor);
    EXPECT_FALSE(runActive());
}

TEST_F(FramesTest, CompletedRunReturns0) {
    _lclose(testRun.outputFile);
    testRun.outputFile = 0;
    EXPECT_EQ(runInsideStartupFrame(), 0);
    EXPECT_TRUE(host::boxes().empty());
    EXPECT_EQ(testRun.filesDone, 1);
    std::vector<uint8_t> extracted = readBytes(exe.hostRoot + "/OUT/hello.txt");
    EXPECT_EQ(std::string(extracted.begin(), extracted.end()), "hello from the start-up tests\n");
    EXPECT_EQ(host::currentCursor(), testRun.arrowCursor);
    EXPECT_FALSE(runActive());
    EXPECT_FALSE(runActive());
}

TEST_F(FramesTest, CancelAtTheOverwriteQuestionEndsTheRunWithCode1) {
    _lclose(testRun.outputFile);
    testRun.outputFile = 0;
    std::filesystem::create_directories(exe.hostRoot + "/OUT");
    // Three bytes are already there; had the archive's hello.txt replaced them, the size would be
    // 30.
    std::ofstream(exe.hostRoot + "/OUT/hello.txt") << "old";
    host::answerNextBox(IDCANCEL);
    EXPECT_EQ(runInsideStartupFrame(), abortCancelled);
    EXPECT_EQ(exitCode(), exitStopped);
    ASSERT_EQ(host::boxes().size(), 1u);
    EXPECT_EQ(readBytes(exe.hostRoot + "/OUT/hello.txt").size(), 3u);
    EXPECT_FALSE(runActive());
}

TEST_F(FramesTest, ShortWriteInsideAnEntryClosesItsOutputFile) {
    _lclose(testRun.outputFile);
    testRun.outputFile = 0;
    // The first write from here on takes only 3 of the entry's 30 bytes, which the run must treat
    // as a failure.
    host::shortenCall("_lwrite", 1, 3);
    EXPECT_EQ(runInsideStartupFrame(), abortGiveUp);
    EXPECT_EQ(exitCode(), exitFailed);
    ASSERT_EQ(host::boxes().size(), 1u);
    EXPECT_EQ(host::boxes()[0].style, UINT(MB_ICONERROR));
    expectRunFrameCleanedUp();
    EXPECT_EQ(readBytes(exe.hostRoot + "/OUT/hello.txt").size(), 3u) << "what was written stays";
}

TEST_F(FramesTest, ReadErrorNamesTheExecutableAndTheCode) {
    // No run is active, so the abort goes to the start-up frame. The <4> in the text comes from
    // readErrorLocalHeader.
    EXPECT_TRUE(unwindsToStartupFrame([] { readError(readErrorLocalHeader); }));
    EXPECT_TRUE(lastBoxIs(
        "Error reading C:\\SFX\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <4>"));
}

TEST_F(FramesTest, OutsideARunTheStartupFrameTakesTheAbort) {
    EXPECT_TRUE(unwindsToStartupFrame(headerCorrupt));
    EXPECT_TRUE(lastBoxIs(headerCorruptText));
    EXPECT_EQ(host::boxes().back().owner, nullptr);
    EXPECT_TRUE(unwindsToStartupFrame(abortRun));
    EXPECT_EQ(host::boxes().size(), 1u) << "abortRun shows nothing";
}

// It used to end with 0 whatever happened, so a script saw a failure as success.
TEST_F(FramesTest, WithTheDialogOpenAnAbortOutsideARunEndsTheProcessWithItsExitCode) {
    static HWND dialog = reinterpret_cast<HWND>(0x1234);
    // Both the message owner and the dialog record get the fake handle, which is what makes the
    // dialog count as open.
    setMessageOwner(dialogState.window = dialog);
    int code = host::runGuarded(+[] {
        AbortFrame frame;
        if (SET_STARTUP_FRAME(frame) == 0) fatalError("in the idle dialog");
        // Reached if the abort lands in the frame, where SET_STARTUP_FRAME reads nonzero, or if
        // fatalError returns.
        ADD_FAILURE() << "the unwind jumped out through the dialog";
    });
    EXPECT_EQ(code, exitFailed);
    EXPECT_EQ(host::runGuarded(+[] {
                  AbortFrame frame;
                  if (SET_STARTUP_FRAME(frame) == 0) abortRun();
              }),
              exitStopped);
    ASSERT_EQ(host::boxes().size(), 1u);
    EXPECT_EQ(host::boxes()[0].owner, dialog);
    // Cleared so that TearDown does not meet a fake window handle.
    setMessageOwner(dialogState.window = nullptr);
}

TEST_F(FramesTest, ConfirmBoxIsTrueOnlyForOk) {
    // Answers are used up in order: OK for the first box, Cancel for the second.
    host::answerNextBox(IDOK);
    host::answerNextBox(IDCANCEL);
    EXPECT_TRUE(confirmBox("Insert the disk"));
    EXPECT_FALSE(confirmBox("Insert the disk"));
    EXPECT_EQ(host::boxes()[0].style, UINT(MB_OKCANCEL));
    EXPECT_EQ(host::boxes()[0].caption, programTitle);
}

} // namespace
