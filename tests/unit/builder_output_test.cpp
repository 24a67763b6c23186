// What tolvex-build writes while it builds: on a terminal a progress line
// (none with -q); off a terminal nothing but warnings and errors. Warnings
// are never silenced, -q or not. (How a set tells its disks: the span tests.)
#include "builder_fixtures.h"

using namespace builder_test;

namespace {

class BuilderOutput : public ScratchTest {};

TEST_F(BuilderOutput, ProgressOnlyOnATerminalWarningsEverywhere) {
    makeTree();
    shell("touch -d '1975-06-01' tree/hello.txt");
    shell("zip -qr -Z bzip2 bz.zip tree && zip -qr plain.zip tree");
    const std::string warning =
        "tolvex-build: warning: the time of tree/hello.txt lies outside the DOS range";
    struct Case {
        const char* name;
        std::string arguments;
        bool terminal;
        std::vector<std::string> shown; // each of them, in this order
        const char* hidden;             // never, or null
        bool warns;                     // off a terminal: the warning alone, or nothing
    } cases[] = {
        {"folder on a terminal", "-o out.exe tree", true, {warning, "4/4 files, "}, nullptr, true},
        {"folder on a terminal, -q", "-q -o out.exe tree", true, {warning}, "files, ", true},
        {"folder off a terminal", "-o out.exe tree", false, {warning}, "files, ", true},
        {"folder off a terminal, -q", "-q -o out.exe tree", false, {warning}, "files, ", true},
        {"recompressed on a terminal",
         "--recompress -o out.exe bz.zip",
         true,
         {"100%, 7/7 files, "},
         nullptr,
         false},
        {"recompressed off a terminal",
         "--recompress -o out.exe bz.zip",
         false,
         {},
         nullptr,
         false},
        // Every entry of a ZIP is decoded once, to check it.
        {"a ZIP's entries checked, on a terminal",
         "-o out.exe plain.zip",
         true,
         {"100%, 7/7 files, "},
         nullptr,
         false},
        {"a set on a terminal, -q",
         "-q --span 1440k -o set/SETUP.EXE plain.zip",
         true,
         {},
         "a set of",
         false},
        {"a set off a terminal",
         "--span 1440k -o set/SETUP.EXE plain.zip",
         false,
         {},
         nullptr,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell("rm -rf out.exe set");
        std::string command = "cd " + sh(dir.string()) + " && " + sh(TOLVEX_BUILD_EXE) +
                              " --stub " + sh(stubPath()) + " " + c.arguments;
        RunResult r = c.terminal ? runOnTerminal(command) : run(command);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        size_t at = 0;
        for (const std::string& text : c.shown) {
            at = r.output.find(text, at);
            ASSERT_NE(at, std::string::npos) << text << "\n" << r.output;
        }
        if (c.hidden) {
            EXPECT_EQ(r.output.find(c.hidden), std::string::npos) << r.output;
        }
        if (!c.terminal && c.warns) {
            // Off a terminal: the warning's one line and nothing else.
            EXPECT_EQ(r.output.rfind(warning, 0), 0u) << r.output;
            EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
        } else if (!c.terminal) {
            EXPECT_EQ(r.output, "");
        }
    }
}

// The progress line clears itself: what the terminal shows after a build
// from files ends with the line erased, so the next prompt starts clean.
TEST_F(BuilderOutput, TheProgressLineIsErasedAtTheEnd) {
    makeTree();
    RunResult r = runOnTerminal("cd " + sh(dir.string()) + " && " + sh(TOLVEX_BUILD_EXE) +
                                " --stub " + sh(stubPath()) + " -o out.exe tree");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("4/4 files, "), std::string::npos) << r.output;
    std::string erase = "\r\033[K";
    ASSERT_GE(r.output.size(), erase.size());
    EXPECT_EQ(r.output.substr(r.output.size() - erase.size()), erase) << r.output;
}

} // namespace
