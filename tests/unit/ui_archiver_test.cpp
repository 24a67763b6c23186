// Run Tolvex, Help and About on the host doubles: the command line built from
// the registered open command, the cases that show the archiver-not-found
// message, and the texts of Help and About.
#include "ui_fixture.h"

#include <cstring>

namespace {

// Checks how a registered open command and the path of the running .exe become the archiver's
// command line, and what the dialog does when that command is missing or fails. The table and
// length tests call buildArchiverCommand directly, while the others send WM_COMMAND to
// mainDialogProc and then read what the host layer recorded. The fixture stores the path in
// testStartup.exePath once per test. Loops call resetHost before each case, so that boxes and
// calls are counted for that case alone, and they rely on the stored path outliving that reset.
const char registrationKey[] = "tolvex\\shell\\open\\command";
const char exe[] = "C:\\Some Folder\\setup.exe";

class Archiver : public Ui {
  protected:
    void SetUp() override {
        // The base set-up prepares the process records anew, so the path is copied after it.
        Ui::SetUp();
        std::strcpy(testStartup.exePath, exe);
    }
    static std::string notFoundText() { return catalogueText(msgArchiverNotFound); }
};

// A set with these flags has .ZIP parts: the start-up gives the run
// multiDisk and partsNamedExe from them, the archiver its zipParts from those.
int zipParts(uint32_t flags) {
    // With flagMultiDisk alone the result is 1 and setup.exe becomes setup.zip in the command;
    // with both flags, or neither, it is 0 and the path stays as it is.
    return (flags & flagMultiDisk) && !(flags & flagPartsNamedExe);
}

struct CommandCase {
    const char* what;
    const char* registered;
    uint32_t flags;
    const char* command;
};

// The registered value is kept up to its first blank outside a leading quoted path, and the
// placeholder goes with the rest. So tolvex.exe /open "%1" /x leaves tolvex.exe, then come one
// blank and the path in quotation marks.
const CommandCase commandCases[] = {
    {"program and placeholder", "C:\\Tolvex\\tolvex.exe %1", 0,
     "C:\\Tolvex\\tolvex.exe \"C:\\Some Folder\\setup.exe\""},
    {"the rest after the first blank goes", "tolvex.exe /open \"%1\" /x", 0,
     "tolvex.exe \"C:\\Some Folder\\setup.exe\""},
    {"no blank: the value, a blank and the path", "C:\\Tolvex\\tolvex.exe", 0,
     "C:\\Tolvex\\tolvex.exe \"C:\\Some Folder\\setup.exe\""},
    {"an unquoted program path is cut at its blank", "C:\\Program Files\\tolvex.exe %1", 0,
     "C:\\Program \"C:\\Some Folder\\setup.exe\""},
    // Cutting inside the quotation marks would leave a command that never
    // starts the archiver: a quoted program path is kept whole.
    {"a quoted program path stays whole", "\"C:\\Program Files\\Tolvex\\tolvex.exe\" \"%1\"", 0,
     "\"C:\\Program Files\\Tolvex\\tolvex.exe\" \"C:\\Some Folder\\setup.exe\""},
    {"multi-disk set with .ZIP parts", "tolvex.exe %1", flagMultiDisk,
     "tolvex.exe \"C:\\Some Folder\\setup.zip\""},
    {"multi-disk set with .EXE parts", "tolvex.exe %1", flagMultiDisk | flagPartsNamedExe,
     "tolvex.exe \"C:\\Some Folder\\setup.exe\""},
    {"the rewrite touches only the path, also without a blank", "tolvex.exe", flagMultiDisk,
     "tolvex.exe \"C:\\Some Folder\\setup.zip\""},
};

TEST_F(Archiver, CommandLineKeepsTheProgramPartAndAppendsTheQuotedPath) {
    for (const CommandCase& c : commandCases) {
        SCOPED_TRACE(c.what);
        char command[archiverCommandSize];
        buildArchiverCommand(c.registered, testStartup.exePath, zipParts(c.flags), command);
        EXPECT_STREQ(command, c.command);
    }
}

TEST_F(Archiver, LongestValueAndPathFitTheCommand) {
    std::string value(260, 'v'); // no blank: one of ours is added
    // 3 + 253 + 4 characters make a path of 260, as long as the value.
    std::string path = "C:\\" + std::string(253, 'p') + ".exe";
    std::strcpy(testStartup.exePath, path.c_str());
    // Sixteen bytes of '#' follow the allowed size, so a write past the end changes a marker
    // instead of foreign memory.
    std::vector<char> command(archiverCommandSize + 16, '#');
    buildArchiverCommand(value.c_str(), testStartup.exePath, zipParts(flagMultiDisk),
                         command.data());
    std::string expected = value + " \"" + path.substr(0, path.size() - 3) + "zip\"";
    EXPECT_EQ(std::string(command.data()), expected);
    // 260 for the value, 2 for blank and opening mark, 260 for the path and 1 for the closing mark
    // give 523, or 524 with the terminator.
    EXPECT_LE(expected.size() + 1, archiverCommandSize);
    EXPECT_EQ(command[archiverCommandSize], '#');
}

struct RunCase {
    const char* what;
    const char* registered; // none: not registered
    bool shift;
    UINT winExecResult;
    bool started, notFoundShown;
};

// WinExec reports success by a value above 31, so 31 is the highest failure and 33 a start. A
// failed start shows no box here; the message belongs to a missing registration or a held Shift
// key.
const RunCase runCases[] = {
    {"registered", "tolvex.exe %1", false, 33, true, false},
    {"the start fails", "tolvex.exe %1", false, 2, false, false},
    {"the start gives 31", "tolvex.exe %1", false, 31, false, false},
    {"not registered", nullptr, false, 33, false, true},
    {"Shift held", "tolvex.exe %1", true, 33, false, true},
};

TEST_F(Archiver, RunTolvexStartsTheArchiverOrSaysItIsNotThere) {
    for (const RunCase& c : runCases) {
        SCOPED_TRACE(c.what);
        resetHost();
        host::setRegistryValue(registrationKey, c.registered);
        host::setKeyDown(VK_SHIFT, c.shift);
        host::setWinExecResult(c.winExecResult);
        mainDialogProc(dialog, WM_COMMAND, idRunArchiver, 0);
        // The dialog ends exactly when the archiver started.
        EXPECT_EQ(called("EndDialog", dialog, 1), c.started);
        // True for the first three rows: WinExec is called there even if it then fails.
        const bool asked = !c.shift && c.registered;
        // An assertion that stops the test, because the code below indexes the first recorded
        // call.
        ASSERT_EQ(host::winExecCalls().size(), asked ? 1u : 0u);
        if (asked) {
            EXPECT_EQ(host::winExecCalls()[0].commandLine,
                      "tolvex.exe \"" + std::string(exe) + "\"");
            EXPECT_EQ(host::winExecCalls()[0].show, UINT(SW_SHOWNORMAL));
        }
        ASSERT_EQ(host::boxes().size(), c.notFoundShown ? 1u : 0u);
        if (c.notFoundShown) {
            EXPECT_EQ(host::boxes()[0].text, notFoundText());
            EXPECT_EQ(host::boxes()[0].style, UINT(MB_OK));
            EXPECT_EQ(host::boxes()[0].owner, dialog);
            EXPECT_EQ(host::boxes()[0].caption, "Tolvex Self-Extractor");
        }
    }
}

TEST_F(Archiver, AValueLongerThan260CharactersCountsAsNotRegistered) {
    // The two lengths sit on either side of the limit: 260 still starts the archiver, 261 gives
    // the message box.
    for (size_t length : {260u, 261u}) {
        SCOPED_TRACE(length);
        resetHost();
        host::setRegistryValue(registrationKey, std::string(length, 'v').c_str());
        mainDialogProc(dialog, WM_COMMAND, idRunArchiver, 0);
        EXPECT_EQ(host::winExecCalls().size(), length == 260 ? 1u : 0u);
        EXPECT_EQ(host::boxes().size(), length == 260 ? 0u : 1u);
    }
}

TEST_F(Archiver, HelpNamesTheWholeBaseNameAndAboutIsFixed) {
    std::string longName = std::string(200, 'n') + ".exe";
    // The last separator is a slash after a backslash, so the base name must be cut at either
    // kind. The 204 characters of the name must then appear in Help unshortened.
    std::strcpy(testStartup.exePath, ("C:\\x/" + longName).c_str());
    mainDialogProc(dialog, WM_COMMAND, idHelp, 0);
    mainDialogProc(dialog, WM_COMMAND, idAbout, 0);
    // About is asked for twice to show that building the text once does not alter it for the next
    // time.
    mainDialogProc(dialog, WM_COMMAND, idAbout, 0);
    ASSERT_EQ(host::boxes().size(), 3u);
    const std::string help = host::boxes()[0].text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(help.rfind("To unzip all files in " + longName + " press the \"Unzip\" button.", 0),
              0u)
        << help;
    EXPECT_NE(help.find("like Tolvex or PKUNZIP."), std::string::npos) << help;
    EXPECT_EQ(host::boxes()[1].text, catalogueText(msgAbout));
    EXPECT_EQ(host::boxes()[2].text, host::boxes()[1].text);
    for (const host::Box& box : host::boxes()) {
        EXPECT_EQ(box.style, UINT(MB_OK));
        EXPECT_EQ(box.owner, dialog);
        EXPECT_EQ(box.caption, "Tolvex Self-Extractor");
    }
    EXPECT_TRUE(host::callsNamed("EndDialog").empty());
}

} // namespace
