// The password prompt on the host doubles: when it is shown, how each way of
// ending it decides the run and the stored password, the 254-character limit,
// the blocks it leaves behind, and that a password is wiped before its block
// is freed.
#include "test_run.h"
#include "ui_fixture.h"

#include "base/abort.h"
#include "format/byte_cursor.h"

#include <functional>

namespace {

// The user types into the edit and presses a button of the prompt.
INT_PTR typeAndPress(HWND prompt, const std::string& typed, WPARAM command) {
    host::setDlgItemText(idPasswordEdit, typed);
    passwordDialogProc(prompt, WM_COMMAND, command, 0);
    return 0;
}

size_t endingsSoFar() {
    return host::callsNamed("EndDialog").size();
}

class Password : public Ui {
  protected:
    void SetUp() override {
        Ui::SetUp();
        testRun.entryEncrypted = 1;
    }

    // Shows the prompt; the user's part runs inside it with the prompt's window.
    bool prompt(std::function<INT_PTR(HWND)> user) {
        host::setDialogHook([&](host::Dialog& d) {
            EXPECT_EQ(d.procedure, &passwordDialogProc);
            EXPECT_EQ(d.owner, dialog);
            d.procedure(d.window, WM_INITDIALOG, 0, d.parameter);
            return user(d.window);
        });
        return askPassword(&dialogState);
    }
    void storeOld() {
        ASSERT_TRUE(prompt([](HWND w) { return typeAndPress(w, "old secret", IDOK); }));
        ASSERT_STREQ(dialogState.password, "old secret");
    }
};

TEST_F(Password, NoEncryptedEntryStartsTheRunWithoutAPrompt) {
    testRun.entryEncrypted = 0;
    int blocks = host::liveBlocks();
    EXPECT_TRUE(askPassword(&dialogState));
    EXPECT_TRUE(host::dialogs().empty());
    EXPECT_EQ(host::liveBlocks(), blocks);
}

struct Ending {
    const char* what;
    std::function<INT_PTR(HWND)> user;
    bool runStarts;
    const char* password; // stored afterwards; an earlier "old secret" was there
    int exitCode;         // what the program would end with now
};

const Ending promptEndings[] = {
    {"OK", [](HWND w) { return typeAndPress(w, "new word", IDOK); }, true, "new word",
     exitCompleted},
    {"Cancel keeps the old password", [](HWND w) { return typeAndPress(w, "new word", IDCANCEL); },
     false, "old secret", exitStopped},
    {"OK on an empty edit waits; then Cancel",
     [](HWND w) {
         typeAndPress(w, "", IDOK);
         EXPECT_TRUE(host::callsNamed("EndDialog").size() == 1u); // only the earlier prompt's
         return typeAndPress(w, "", IDCANCEL);
     },
     false, "old secret", exitStopped},
    {"the prompt cannot be created", [](HWND) { return INT_PTR(-1); }, false, "old secret",
     exitFailed},
    {"a command with a notification code is no command",
     [](HWND w) {
         typeAndPress(w, "new word", (WPARAM(1) << 16) | IDOK);
         return INT_PTR(0);
     },
     false, "old secret", exitStopped},
};

TEST_F(Password, EachEndingDecidesTheRunAndKeepsOrReplacesThePassword) {
    for (const Ending& e : promptEndings) {
        SCOPED_TRACE(e.what);
        resetHost();
        storeOld();
        setExitCode(exitCompleted);
        int blocks = host::liveBlocks();
        EXPECT_EQ(prompt(e.user), e.runStarts);
        EXPECT_STREQ(dialogState.password, e.password);
        EXPECT_EQ(exitCode(), e.exitCode);
        // The template's two blocks are gone again; the password has one of its own.
        EXPECT_EQ(host::liveBlocks(), blocks);
    }
}

TEST_F(Password, PromptGetsTheDecodedTemplateCentredWithTheCodePageFontOnTheEditOnly) {
    const HFONT font = HFONT(uintptr_t(0xF0F0));
    dialogState.setup.codePageFont = font;
    host::setScreenSize(801, 601); // the prompt is 300 x 200
    prompt([](HWND w) {
        passwordDialogProc(w, WM_SETFONT, WPARAM(0xF0F0), TRUE);
        return typeAndPress(w, "", IDCANCEL);
    });
    const host::Dialog& d = host::dialogs().back();
    ASSERT_GE(d.templateBytes.size(), 10u);
    EXPECT_EQ(fieldU32(d.templateBytes, 0), 0x90C800C4u);
    EXPECT_EQ(d.templateBytes[8], 4); // four controls

    auto moves = host::callsNamed("SetWindowPos");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(int(moves[0].wParam), (801 - 300) / 2);
    EXPECT_EQ(int(moves[0].lParam), (601 - 200) / 2);

    // The prompt itself, then the edit; never the explanation text.
    std::vector<HWND> fontTargets;
    for (const host::Call& c : host::callsNamed("SendMessageA"))
        if (c.message == WM_SETFONT) fontTargets.push_back(c.window);
    ASSERT_EQ(fontTargets.size(), 2u);
    EXPECT_EQ(fontTargets[0], d.window);
    EXPECT_EQ(fontTargets[1], GetDlgItem(d.window, idPasswordEdit));
}

TEST_F(Password, OnlyTheFirst254CharactersAreKept) {
    std::string typed(300, 'p');
    typed[253] = 'L';
    EXPECT_TRUE(prompt([&](HWND w) { return typeAndPress(w, typed, IDOK); }));
    EXPECT_EQ(std::string(dialogState.password), typed.substr(0, 254));
}

TEST_F(Password, NoBlockForTheTemplateCopyStartsNoRunAndShowsNothing) {
    host::failCall("GlobalAlloc", 1);
    int blocks = host::liveBlocks();
    EXPECT_FALSE(askPassword(&dialogState));
    EXPECT_EQ(exitCode(), exitFailed) << "no prompt is no Cancel";
    EXPECT_TRUE(host::dialogs().empty());
    EXPECT_TRUE(host::boxes().empty());
    EXPECT_EQ(host::liveBlocks(), blocks);
}

TEST_F(Password, NoMemoryForTheTemplateIsAFatalError) {
    host::failCall("LocalAlloc", 1);
    // The dialog is open and no run is active: the process ends, as a failure.
    EXPECT_EQ(host::runGuarded([] { askPassword(&dialogState); }), exitFailed);
    ASSERT_EQ(host::boxes().size(), 1u);
    EXPECT_EQ(host::boxes()[0].text, "no memory for resources");
    EXPECT_EQ(host::boxes()[0].style, UINT(MB_ICONERROR));
    EXPECT_TRUE(host::dialogs().empty());
}

TEST_F(Password, NoBlockForThePasswordKeepsThePromptOpenWithNoPassword) {
    storeOld();
    size_t before = endingsSoFar();
    EXPECT_FALSE(prompt([](HWND w) {
        host::failCall("GlobalAlloc", 1);
        typeAndPress(w, "new word", IDOK);
        EXPECT_EQ(dialogState.password, nullptr); // the old one is gone already
        return typeAndPress(w, "", IDCANCEL);
    }));
    EXPECT_EQ(endingsSoFar(), before + 1); // Cancel only
    EXPECT_EQ(dialogState.password, nullptr);
}

// A secret must not linger in memory given back to the heap.
TEST_F(Password, APasswordIsWipedBeforeItsBlockIsFreed) {
    storeOld();
    host::watchFree(dialogState.password);
    EXPECT_TRUE(prompt([](HWND w) { return typeAndPress(w, "new word", IDOK); }));
    std::vector<uint8_t> replaced = host::watchedBytesAtFree();
    ASSERT_EQ(replaced.size(), std::string("old secret").size() + 1);
    EXPECT_EQ(replaced, std::vector<uint8_t>(replaced.size(), 0));

    int blocks = host::liveBlocks();
    host::watchFree(dialogState.password);
    forgetPassword(&dialogState);
    EXPECT_EQ(dialogState.password, nullptr);
    EXPECT_EQ(host::liveBlocks(), blocks - 1);
    EXPECT_EQ(host::watchedBytesAtFree(), std::vector<uint8_t>(9, 0));
    forgetPassword(&dialogState); // none stored: nothing to do
}

// The main dialog: a cancelled prompt starts nothing and enables Unzip again;
// a second Unzip asks again only when the last entry read was encrypted.
TEST_F(Password, UnzipAsksAgainOnlyWhileTheLastEntryReadIsEncrypted) {
    host::setDlgItemText(idFolderEdit, "C:\\out");
    host::setDialogHook([](host::Dialog& d) {
        d.procedure(d.window, WM_INITDIALOG, 0, d.parameter);
        d.procedure(d.window, WM_COMMAND, IDCANCEL, 0);
        return INT_PTR(0);
    });
    mainDialogProc(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(host::dialogs().size(), 1u);
    EXPECT_TRUE(host::callsNamed("SetTimer").empty()); // no run
    EXPECT_TRUE(host::windowEnabled(GetDlgItem(dialog, IDOK)));
    EXPECT_TRUE(host::callsNamed("EndDialog").size() == 1u); // the prompt's, not the dialog's

    testRun.entryEncrypted = 0; // as a run leaves it after a plain last entry
    mainDialogProc(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(host::dialogs().size(), 1u);
    EXPECT_EQ(host::callsNamed("SetTimer").size(), 1u); // the run was prepared
}

} // namespace
