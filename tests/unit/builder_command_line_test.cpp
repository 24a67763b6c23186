// tolvex-build's command line as installed: which stub it takes from beside
// itself, and what it refuses before building anything.
#include "builder_fixtures.h"

#include <regex>
#include <sstream>

using namespace builder_test;

namespace {

// An installed layout in the scratch folder: prefix/bin/tolvex-build with the
// stub and its twin in prefix/share/tolvex, and in.zip to build from.
class BuilderCommandLine : public ScratchTest {
  protected:
    fs::path program, shared;

    void SetUp() override {
        ScratchTest::SetUp();
        program = dir / "prefix" / "bin" / "tolvex-build";
        shared = dir / "prefix" / "share" / "tolvex";
        fs::create_directories(program.parent_path());
        fs::create_directories(shared);
        fs::copy_file(TOLVEX_BUILD_EXE, program);
        fs::copy_file(stubKinds[0].path, shared / "tolvex-sfx.exe");
        fs::copy_file(stubKinds[1].path, shared / "tolvex-sfx64.exe");
        writeText(dir / "hello.txt", "hello\n");
        shell("zip -q in.zip hello.txt");
    }

    RunResult installed(const std::string& arguments) {
        return run("cd " + sh(dir.string()) + " && " + sh(program.string()) + " " + arguments +
                   " -o out.exe in.zip");
    }
};

TEST_F(BuilderCommandLine, TakesTheInstalledStubOrTwin) {
    struct Case {
        std::string arguments;
        const StubKind& kind;
    } cases[] = {
        {"", stubKinds[0]},
        {"--x64", stubKinds[1]},
        {"--stub " + sh(stubKinds[1].path), stubKinds[1]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        RunResult r = installed(c.arguments);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        Bytes file = readBytes(dir / "out.exe");
        EXPECT_EQ(machine(file), c.kind.machine);
        EXPECT_EQ(file, buildOk("in.zip", "expected.exe", "", c.kind.path));
    }
}

TEST_F(BuilderCommandLine, RefusesWithoutWritingAFile) {
    struct Case {
        std::string arguments;
        const char* missing; // an installed stub removed first, or null
        int exitCode;
        const char* message;
    } cases[] = {
        {"--x64 --stub " + sh(stubPath()), nullptr, 2, "--x64 and --stub exclude each other"},
        {"--stub " + sh(stubPath()) + " --x64", nullptr, 2, "--x64 and --stub exclude each other"},
        {"--x64=yes", nullptr, 2, "--x64 takes no value"},
        {"--x64", "tolvex-sfx64.exe", 1, "tolvex-sfx64.exe"},
        {"", "tolvex-sfx.exe", 1, "tolvex-sfx.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        if (c.missing) fs::rename(shared / c.missing, dir / c.missing);
        RunResult r = installed(c.arguments);
        if (c.missing) fs::rename(dir / c.missing, shared / c.missing);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        if (c.missing) {
            EXPECT_NE(r.output.find("cannot open"), std::string::npos) << r.output;
        }
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
}

} // namespace

namespace {

class BuilderOptions : public ScratchTest {};

// Each named option sets its flag bits and texts; --flags adds to them.
TEST_F(BuilderOptions, NamedOptionsSetTheStubsFlagsAndTexts) {
    writeText(dir / "hello.txt", "hello\n");
    struct Case {
        std::string options;
        uint32_t flags;
        const char* caption; // TextHeader string 4
        const char* question;
    } cases[] = {
        {"--overwrite", flagOverwriteAll, "", ""},
        {"--auto", flagUnattended, "", ""},
        {"--for-signing", flagCrcAfterHeaders, "", ""},
        {"--setup-caption", flagCaptionSetup, "", ""},
        {"--setup-caption='My Setup'", flagCaptionSetup | flagCustomCaption, "My Setup", ""},
        {"--question 'Go on?'", 0, "", "Go on?"},
        {"--question 'Go on?' --yes-no", flagQuestionYesNo, "", "Go on?"},
        {"--question 'Go on?' --ok-cancel", flagQuestionYesNo | flagQuestionOkCancel, "", "Go on?"},
        {"--auto --flags 2", flagUnattended | flagOverwriteAll, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Bytes file = buildOk("hello.txt", "out.exe", c.options);
        EXPECT_EQ(blockField(file, pbFlags), c.flags);
        uint32_t text = blockField(file, pbTextHeaderOffset);
        std::string caption, question;
        if (text != 0) {
            const char* strings = reinterpret_cast<const char*>(&file[text]);
            const char* s3 = strings + std::strlen(strings) + 1;
            s3 += std::strlen(s3) + 1;
            question = s3;
            caption = s3 + question.size() + 1;
        }
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(question, c.question);
        EXPECT_TRUE(stubCheckPasses(file));
    }
}

TEST_F(BuilderOptions, HelpNamesEveryOptionAndVersionAnswers) {
    RunResult help = run(sh(TOLVEX_BUILD_EXE) + " --help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--output",
                               "--codepage",
                               "--quiet",
                               "--fast",
                               "--best",
                               "--threads",
                               "--folder",
                               "--overwrite",
                               "--auto",
                               "--question",
                               "--yes-no",
                               "--ok-cancel",
                               "--setup-caption",
                               "--info",
                               "--for-signing",
                               "--password",
                               "--password-file",
                               "--password-env",
                               "--stub",
                               "--x64",
                               "--list",
                               "--inspect",
                               "--test",
                               "--caption",
                               "--flags",
                               "--version",
                               "--recompress",
                               "--span",
                               "--parts-exe",
                               "--disk-images",
                               "--keep-compressed",
                               "WEAK",
                               "Examples:",
                               "--as-file",
                               "--as-archive",
                               "--input-names",
                               "--exclude",
                               "--exclude-vcs",
                               "--exclude-backups",
                               "--follow-links",
                               "--verbose"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    // Every group under its heading, in order, and the footer last.
    size_t at = 0;
    for (const char* heading :
         {"Input and output:", "What goes in:", "Compression:", "What the self-extractor does",
          "Encryption", "Stub:", "Multi-disk sets:", "Looking into a built file",
          "For experts:", "Examples:"}) {
        size_t found = help.output.find(std::string("\n") + heading, at);
        EXPECT_NE(found, std::string::npos) << heading;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_LT(help.output.find("--span"), help.output.find("Looking into a built file"));
    EXPECT_TRUE(help.output.ends_with("every packed file that time (UTC).\n")) << help.output;
    RunResult version = run(sh(TOLVEX_BUILD_EXE) + " --version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output.rfind("tolvex-build ", 0), 0u) << version.output;
}

// The spellings --help shows in its left column: "-o", "--output", ...
std::vector<std::string> helpSpellings(const std::string& help) {
    std::vector<std::string> spellings;
    std::istringstream lines(help);
    static const std::regex spelling("(^|[ ,])(--?[a-z0-9][a-z0-9-]*)");
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  -")) continue;
        std::string label = line.substr(0, 24);
        for (std::sregex_iterator m(label.begin(), label.end(), spelling), end; m != end; ++m)
            spellings.push_back((*m)[2]);
    }
    return spellings;
}

// A spelling that --help shows but the command line does not take, or one
// the man page leaves out, would send the user astray.
TEST_F(BuilderOptions, EveryOptionInHelpIsTakenAndInTheManPage) {
    RunResult help = run(sh(TOLVEX_BUILD_EXE) + " --help");
    std::vector<std::string> spellings = helpSpellings(help.output);
    EXPECT_GE(spellings.size(), 40u) << help.output;
    std::string man = readText(std::string(TOLVEX_SOURCE_DIR) + "/builder/man/tolvex-build.1");
    ASSERT_FALSE(man.empty());
    for (const std::string& option : spellings) {
        RunResult r = run(sh(TOLVEX_BUILD_EXE) + " " + option);
        EXPECT_EQ(r.output.find("unknown option"), std::string::npos) << option << ": " << r.output;
        std::string inMan;
        for (char c : option)
            inMan += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(man.find(inMan), std::string::npos) << option << " is not in the man page";
    }
}

} // namespace
