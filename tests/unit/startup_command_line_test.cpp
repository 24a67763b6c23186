// The command line: splitting off the program name, the -info scan and the
// first switch (NOAUTO / AUTO [folder]), as one table each.
#include "test_run.h"
#include "base/sizes.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"
#include "startup/startup.h"
#include "catalogue_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StartupCommandLine, SplitsTheProgramNameOff) {
    struct Case {
        const char* line;
        const char* tail;
    } cases[] = {
        {"SETUP.EXE", ""},
        {"SETUP.EXE /auto", "/auto"},
        {"\"C:\\My Files\\SETUP.EXE\" /auto", " /auto"},
        {"\"C:\\My Files\\SETUP.EXE\"/auto", "/auto"},
        {"\"C:\\unclosed /auto", ""},
        {"", ""},
        {"SETUP.EXE  two spaces", " two spaces"},
        {"SETUP.EXE\t-info", ""}, // a tab is no separator
        {"\"\" -x", " -x"},
        {"A", ""},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        EXPECT_STREQ(commandTailOf(line.data()), c.tail) << "line: " << c.line;
    }
}

TEST(StartupCommandLine, FindsInfoAsExactlyFiveBytesAnywhere) {
    struct Case {
        const char* tail;
        bool info;
    } cases[] = {
        {"-info", true},
        {" /auto C:\\x-info\\y", true},
        {"word-information", true},
        {"-INFO", false},
        {"/info", false},
        {"-inf", false},
        {"", false},
        {" - info", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasInfoSwitch(c.tail), c.info) << "tail: " << c.tail;
}

TEST(StartupCommandLine, ParsesTheFirstSwitch) {
    struct Case {
        const char* tail;
        int unattendedBefore;
        const char* folderBefore;
        int unattended;
        const char* folder;
    } cases[] = {
        // No switch, or one shorter than four characters: nothing changes.
        {"", 0, "T", 0, "T"},
        {"auto", 1, "T", 1, "T"},
        {"/aut", 0, "T", 0, "T"},
        {"/no", 1, "T", 1, "T"},
        // NOAUTO, also as a prefix, overrides the unattended default.
        {"/noauto", 1, "T", 0, "T"},
        {"-NoAutoX", 1, "T", 0, "T"},
        // AUTO alone keeps the TextHeader folder.
        {"/auto", 0, "T", 1, "T"},
        {"/auto   ", 0, "T", 1, "T"},
        // Quoted folder: cut at the closing quote, later words dropped.
        {"/auto \"C:\\My Files\\x\" more words", 0, "T", 1, "C:\\My Files\\x"},
        // Unquoted folder: the rest of the tail, spaces included.
        {"/auto C:\\My Files\\x more", 0, "T", 1, "C:\\My Files\\x more"},
        // Glued to the keyword: upper-cased with it, so ':' becomes 0x1A.
        {"/autoc:\\x", 0, "T", 1, "C\x1A\\X"},
        // Prefixes: AUTOMATIC is AUTO with the folder MATIC; a slash inside a
        // word starts the switch.
        {"/automatic", 0, "T", 1, "MATIC"},
        {"a/autox", 0, "T", 1, "X"},
        // Only the first switch counts.
        {"-x /auto C:\\y", 0, "T", 0, "T"},
        {"-xyzw /auto C:\\y", 1, "T", 1, "T"},
        // A quote glued to the keyword is upper-cased to 0x02: not a quote.
        {"/auto\"C:\\q\"", 0, "T", 1,
         "\x02"
         "C\x1A\\Q\x02"},
    };
    for (const Case& c : cases) {
        resetProcess();
        resetTestRun();
        useCompiledCatalogue(); // the keywords are messages 7 and 9
        testStartup.dialog.unattended = c.unattendedBefore;
        std::string folder = c.folderBefore;
        std::copy(folder.begin(), folder.end(), testRun.targetFolder);
        std::string tail = c.tail;
        parseSwitches(&testStartup, tail.data());
        EXPECT_EQ(testStartup.dialog.unattended, c.unattended) << "tail: " << c.tail;
        EXPECT_STREQ(testRun.targetFolder, c.folder) << "tail: " << c.tail;
    }
}

TEST(StartupCommandLine, UpperCasesOnlyTheFirstWordInPlace) {
    useCompiledCatalogue(); // the keywords are messages 7 and 9
    std::string tail = " /auto c:\\lower -info";
    parseSwitches(&testStartup, tail.data());
    EXPECT_EQ(tail, " /AUTO c:\\lower -info");
}

TEST(StartupCommandLine, CutsAnOverlongFolderAt260Characters) {
    resetProcess();
    resetTestRun();
    useCompiledCatalogue(); // the keywords are messages 7 and 9
    std::string longFolder(400, 'f');
    std::string tail = "/auto " + longFolder;
    parseSwitches(&testStartup, tail.data());
    EXPECT_EQ(std::string(testRun.targetFolder), longFolder.substr(0, 260));
    std::string quoted = "/auto \"" + longFolder + "\"";
    parseSwitches(&testStartup, quoted.data());
    EXPECT_EQ(std::string(testRun.targetFolder), longFolder.substr(0, 260));
}

} // namespace
