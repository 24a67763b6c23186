// Error paths and progress reports of a run that other tests do not reach:
// entries with methods the extractor does not know, folder entries that carry
// data, a central header or end record cut short, and what the dialog sees of
// a real run: the "Unzipping" status line, the meter at every 64 KiB step and
// the meter brought up to date before an overwrite question.
#include "test_run.h"
#include "extract_fixture.h"

#include "ui/ui.h"

#include <algorithm>

namespace {

const std::string readErrorText =
    "Error reading C:\\TEST.ZIP.  Possible cause: bad disk or file transfer error. <";

const HWND mainWindow = HWND(uintptr_t(0xD1A0000));

class ErrorPaths : public ExtractFixture {
  protected:
    // Python's zipfile, stored: "m.bin" (or the given name) with `data`, then "after.txt".
    Bytes storedPair(const std::string& name, const std::string& data) {
        shell(work(),
              zipmakerCommand("{\"archive\": \"pair.zip\", \"entries\": [[" + jsonText(name) +
                              ", " + jsonText(data) + "], [\"after.txt\", \"after\"]]}"));
        return readBytes(work() / "pair.zip");
    }
};

TEST_F(ErrorPaths, UnknownMethodsEndTheRunWithTheUnsupportedMethodMessage) {
    Bytes zip = storedPair("m.bin", "some data");
    for (uint16_t method : {12, 14, 99}) {
        SCOPED_TRACE(method);
        nextCase();
        Bytes patched = zip;
        setU16(patched, localHeaders(zip)[0] + lhMethod, method);
        setU16(patched, centralHeaders(zip)[0] + chMethod, method);
        EXPECT_EQ(run(patched), 2);
        EXPECT_EQ(boxTexts(), std::vector<std::string>{"Unsupported compression method"});
        EXPECT_EQ(host::boxes()[0].style, UINT(MB_ICONERROR));
        // The output file was created before the method was looked at; the
        // run frame closed it, empty; the next entry was never reached.
        EXPECT_EQ(readTree(out()), (Tree{{"m.bin", {}}}));
        EXPECT_EQ(host::openFiles(), 1) << "only the archive";
        EXPECT_EQ(testRun.outputFile, 0);
    }
    // Without data the method is never examined: an empty file, and on.
    nextCase();
    Bytes empty = storedPair("m.bin", "");
    setU16(empty, localHeaders(empty)[0] + lhMethod, 99);
    EXPECT_EQ(run(empty), 0);
    EXPECT_TRUE(host::boxes().empty());
    EXPECT_EQ(readTree(out()), (Tree{{"after.txt", {'a', 'f', 't', 'e', 'r'}}, {"m.bin", {}}}));
}

// A folder entry's data is skipped only when its uncompressed size is 0;
// otherwise the walk reads its next record from that data.
TEST_F(ErrorPaths, FolderEntriesCarryingData) {
    struct Case {
        const char* what;
        const char* data;          // the folder entry's data (ASCII)
        uint32_t uncompressedSize; // patched into the folder's local header
        int result;
        const char* box; // the one box shown, or none
        bool afterExtracted;
    } cases[] = {
        // An end record signature: its fixed part is read from the next
        // local header, and the walk ends there.
        {"an end record signature, kept", "PK\x05\x06", 4, 0, nullptr, false},
        {"an end record signature, skipped", "PK\x05\x06", 0, 0, nullptr, true},
        {"no record, kept", "noise", 5, 2,
         "Invalid ZIP header.  Possible cause: file transfer error.", false},
        {"no record, skipped", "noise", 0, 0, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nextCase();
        // zipfile stores a folder name with data as given.
        Bytes zip = storedPair("dir/", c.data);
        setU32(zip, localHeaders(zip)[0] + lhUncompressedSize, c.uncompressedSize);
        EXPECT_EQ(run(zip), c.result);
        EXPECT_EQ(boxTexts(), c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
        EXPECT_TRUE(fs::is_directory(out() / "dir"));
        EXPECT_EQ(fs::exists(out() / "after.txt"), c.afterExtracted);
        EXPECT_EQ(testRun.filesDone, c.afterExtracted ? 1u : 0u);
    }
}

// The dialog's view of a real run: the status line and the meter.
class RunProgress : public ErrorPaths {
  protected:
    void SetUp() override {
        ErrorPaths::SetUp();
        setMessageOwner(dialogState.window = mainWindow);
    }
    // SendDlgItemMessageA METER_SETPOS to the meter: the positions, in order.
    static std::vector<WPARAM> meterPositions() {
        std::vector<WPARAM> positions;
        for (const host::Call& c : host::callsNamed("SendDlgItemMessageA"))
            if (c.id == idMeter && c.message == METER_SETPOS) positions.push_back(c.wParam);
        return positions;
    }
    static std::vector<std::string> statusTexts() {
        std::vector<std::string> texts;
        for (const host::Call& c : host::callsNamed("SetDlgItemTextA"))
            if (c.id == idStatusLine) texts.push_back(c.text);
        return texts;
    }
    // A stored 300,000-byte file, a deflated 150,000-byte one and an empty
    // one, made by Info-ZIP zip.
    Bytes bigArchive() {
        writeBytes(work() / "big.bin", patternBytes(300000, 3));
        std::string text;
        for (int i = 0; text.size() < 150000; i++)
            text += "line " + std::to_string(i) + "\n";
        text.resize(150000);
        writeBytes(work() / "text.txt", Bytes(text.begin(), text.end()));
        writeBytes(work() / "empty.txt", Bytes{});
        shell(work(), "zip -q -X -0 big.zip big.bin && zip -q -X -9 big.zip text.txt empty.txt");
        return readBytes(work() / "big.zip");
    }
};

TEST_F(RunProgress, StatusLineNamesEveryFileWithDataWhileTheMeterIsHidden) {
    Bytes zip = bigArchive();
    dialogState.setup.totalUncompressed = 450000;
    dialogState.meterShown = 0;
    EXPECT_EQ(run(zip), 0);
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"Unzipping big.bin", "Unzipping text.txt"}));
    EXPECT_TRUE(meterPositions().empty());
}

TEST_F(RunProgress, MeterMovesAtEvery64KiBStepOfARealRun) {
    Bytes zip = bigArchive();
    dialogState.setup.totalUncompressed = 450000;
    dialogState.meterShown = 1;
    EXPECT_EQ(run(zip), 0);
    EXPECT_TRUE(statusTexts().empty()) << "the status line is left alone under the meter";
    // Full 2 KiB buffers only: 146 of big.bin (299,008 bytes), then 73 of
    // text.txt. The meter moves when 64 KiB more have gone by since its last
    // move: after buffers 32, 64, 96, 128 of big.bin and at buffers 14, 46 of
    // text.txt (bytesDone 327,680 and 393,216).
    std::vector<WPARAM> expected;
    for (uint32_t done : {65536u, 131072u, 196608u, 262144u, 327680u, 393216u})
        expected.push_back(WPARAM(uint64_t(done) * 100 / 450000));
    EXPECT_EQ(meterPositions(), expected);
    EXPECT_EQ(expected, (std::vector<WPARAM>{14, 29, 43, 58, 72, 87}));
    // Each move is drawn at once.
    size_t updates = 0;
    for (const host::Call& c : host::callsNamed("UpdateWindow"))
        updates += c.window == mainWindow;
    EXPECT_EQ(updates, expected.size());
}

TEST_F(RunProgress, MeterIsBroughtUpToDateBeforeAnOverwriteQuestion) {
    Bytes zip = bigArchive();
    dialogState.setup.totalUncompressed = 450000;
    writeBytes(out() / "text.txt", {'o', 'l', 'd'});
    dialogState.meterShown = 1;
    host::traceCalls();
    host::answerNextBox(IDNO);
    EXPECT_EQ(run(zip), 0);
    ASSERT_EQ(boxTexts(),
              std::vector<std::string>{"File C:\\out\\text.txt already exists.  Overwrite file?"});
    // After big.bin, bytesDone is 299,008 (66 %); the meter shows it before the box.
    std::vector<WPARAM> positions = meterPositions();
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), WPARAM(299008ull * 100 / 450000));
    const std::vector<std::string>& trace = host::callTrace();
    auto box = std::find(trace.begin(), trace.end(), "MessageBoxA");
    ASSERT_NE(box, trace.end());
    // The last file writes and meter calls before the box: the meter is set
    // and drawn after the last write of big.bin.
    std::vector<std::string> before;
    for (auto it = trace.begin(); it != box; ++it)
        if (*it == "_lwrite" || *it == "SendDlgItemMessageA" || *it == "InvalidateRect" ||
            *it == "UpdateWindow")
            before.push_back(*it);
    ASSERT_GE(before.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(before.end() - 3, before.end()),
              (std::vector<std::string>{"SendDlgItemMessageA", "InvalidateRect", "UpdateWindow"}));
    EXPECT_EQ(readBytes(out() / "text.txt"), (Bytes{'o', 'l', 'd'}));
}

} // namespace
