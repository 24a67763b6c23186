// What goes into a self-extractor and what the user hears about it: files
// packed as files (a .docx or .jar too), the exclusions, symbolic links, the
// output never packed into itself, nothing to pack refused; plain messages
// for what a user gets wrong; the output's mode and its end.
#include "builder_fixtures.h"

#include "builder/input/exclude.h"
#include "tests/support/zip_records.h"

#include <sys/stat.h>

#include <csignal>
#include <spawn.h>

#include <set>

using namespace builder_test;

namespace {

// The names of a built file's entries, in the order the stub meets them.
std::set<std::string> entryNames(ByteView file) {
    std::set<std::string> names;
    ByteView archive = file.subspan(blockField(file, pbArchiveOffset));
    for (size_t at : localHeaders(archive))
        names.insert(std::string(reinterpret_cast<const char*>(&archive[at + localHeaderSize]),
                                 u16(archive, at + lhNameLength)));
    return names;
}

TEST(BuilderExclude, PatternsMatchAsGitignoreDoes) {
    struct Case {
        const char* pattern;
        const char* path;
        bool folder, matches;
    } cases[] = {
        {"*.bak", "a.bak", false, true},
        {"*.bak", "sub/deeper/a.bak", false, true}, // no '/': any depth
        {"*.bak", "a.bak/x", false, false},
        {"build/", "build", true, true},
        {"build/", "build", false, false}, // a trailing '/': folders only
        {"build/", "src/build", true, true},
        {"/build", "src/build", true, false}, // a leading '/': from the top
        {"/build", "build", false, true},
        {"docs/draft", "docs/draft", false, true},
        {"docs/draft", "x/docs/draft", false, false},
        {"src/*.o", "src/a.o", false, true},
        {"src/*.o", "src/sub/a.o", false, false}, // '*' stays in one step
        {"src/**/*.o", "src/a.o", false, true},   // "**/": none or more folders
        {"src/**/*.o", "src/sub/deeper/a.o", false, true},
        {"**/cache", "a/b/cache", true, true},
        {"logs/**", "logs/a/b.txt", false, true},
        {"logs/**", "logs", true, false},
        {"file?.txt", "file1.txt", false, true},
        {"file?.txt", "file10.txt", false, false},
        {"[ab]*.txt", "b1.txt", false, true},
        {"[!ab]*.txt", "b1.txt", false, false},
        {"[a-c].txt", "c.txt", false, true},
        {"\\#x#", "#x#", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.path);
        EXPECT_EQ(globMatches(c.pattern, c.path, c.folder), c.matches);
    }
    Exclusions vcs{{}, true, false};
    EXPECT_TRUE(isExcluded(vcs, ".git", true));
    EXPECT_TRUE(isExcluded(vcs, "sub/.svn/entries", false)); // through its folder
    EXPECT_TRUE(isExcluded(vcs, "CVS/Root", false));
    EXPECT_FALSE(isExcluded(vcs, "git.txt", false));
    Exclusions backups{{}, false, true};
    EXPECT_TRUE(isExcluded(backups, "a.txt~", false));
    EXPECT_TRUE(isExcluded(backups, "sub/#a.txt#", false));
    EXPECT_TRUE(isExcluded(backups, ".#a.txt", false));
    EXPECT_FALSE(isExcluded(backups, "a.txt", false));
}

class BuilderSelection : public ScratchTest {};

// A project folder as it lies on a disk: a repository, editor backups, the
// self-extractor built last time, links inside it.
TEST_F(BuilderSelection, AFolderAsItLiesOnADisk) {
    fs::path src = dir / "src";
    fs::create_directories(src / ".git" / "objects");
    fs::create_directories(src / "docs");
    writeText(src / ".git" / "HEAD", "ref: refs/heads/main\n");
    writeText(src / ".git" / "objects" / "ab", "x");
    writeText(src / "readme.txt", "read me\n");
    writeText(src / "readme.txt~", "old\n");
    writeText(src / "docs" / "#notes.txt#", "autosave\n");
    writeText(src / "docs" / "guide.txt", "guide\n");
    writeText(src / "build.log", "log\n");
    fs::create_symlink("../readme.txt", src / "docs" / "readme-link.txt");
    fs::create_directory_symlink("docs", src / "manual");

    RunResult r =
        build("--exclude-vcs --exclude-backups --exclude '*.log' -v -o src/setup.exe src");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::set<std::string> expected = {"readme.txt", "docs/guide.txt", "docs/readme-link.txt",
                                      "manual/guide.txt", "manual/readme-link.txt"};
    EXPECT_EQ(entryNames(readBytes(src / "setup.exe")), expected);
    EXPECT_NE(r.output.find("following the link src/manual"), std::string::npos) << r.output;

    // Again into the same folder: the previous output is not packed.
    r = build("--exclude-vcs --exclude-backups --exclude '*.log' -v -o src/setup.exe src");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(entryNames(readBytes(src / "setup.exe")), expected);
    EXPECT_NE(r.output.find("src/setup.exe: it is the file being built"), std::string::npos)
        << r.output;

    // Without the exclusions the repository and the backups go in.
    r = build("-o out.exe src");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::set<std::string> names = entryNames(readBytes(dir / "out.exe"));
    EXPECT_TRUE(names.count(".git/HEAD") && names.count("readme.txt~") && names.count("build.log"));
    EXPECT_TRUE(names.count("setup.exe")); // only the file being built stays out
}

TEST_F(BuilderSelection, LinksThatLeaveTheFolderAreRefusedUnlessFollowed) {
    fs::create_directories(dir / "src");
    writeText(dir / "outside.txt", "secret\n");
    writeText(dir / "src" / "a.txt", "a\n");
    fs::create_symlink(dir / "outside.txt", dir / "src" / "passwd");
    RunResult r = build("-o out.exe src");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("src/passwd is a symbolic link to"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("--follow-links"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "out.exe"));

    r = build("--follow-links -o out.exe src");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(entryNames(readBytes(dir / "out.exe")), (std::set<std::string>{"a.txt", "passwd"}));

    // A link to a folder it lies in would never end.
    fs::remove(dir / "src" / "passwd");
    fs::create_directory_symlink("..", dir / "src" / "up");
    r = build("--follow-links -o out2.exe src");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("a folder it lies in"), std::string::npos) << r.output;
}

// Office documents and Java archives are ZIP archives, and yet files to the
// user: packed as they are. A .zip and a self-extractor give their entries.
TEST_F(BuilderSelection, ADocxOrAJarIsPackedAsAFile) {
    std::string descriptions;
    for (const char* name : {"report.docx", "tool.jar", "bundle.zip", "bundle.dat"})
        descriptions += std::string(descriptions.empty() ? "" : ", ") + "{\"archive\": \"" + name +
                        R"(", "entries": [["inner/part.xml", "<x/>"]]})";
    shell(zipmakerCommand("[" + descriptions + "]"));
    struct Case {
        const char* arguments;
        std::set<std::string> names;
    } cases[] = {
        {"report.docx", {"report.docx"}},
        {"tool.jar", {"tool.jar"}},
        {"bundle.zip", {"inner/part.xml"}},
        {"--as-file bundle.zip", {"bundle.zip"}},
        {"--as-archive report.docx", {"inner/part.xml"}},
        {"bundle.dat", {"bundle.dat"}},
        {"built.exe", {"inner/part.xml"}}, // a self-extractor made below
    };
    ASSERT_EQ(build("-o built.exe bundle.zip").exitCode, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        RunResult r = build(std::string("-o out.exe ") + c.arguments);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(entryNames(readBytes(dir / "out.exe")), c.names);
    }
    EXPECT_EQ(build("--as-file --as-archive -o out.exe bundle.zip").exitCode, 2);
}

TEST_F(BuilderSelection, NothingToPackIsRefused) {
    fs::create_directories(dir / "empty" / "sub");
    fs::create_directories(dir / "only-git" / ".git");
    writeText(dir / "only-git" / ".git" / "HEAD", "x");
    shell(zipmakerCommand(R"({"archive": "logs.zip", "entries": [["a.log", "x"]]})"));
    struct Case {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"empty", "nothing to pack: empty holds no files"},
        {"--exclude-vcs only-git", "holds no files that are not excluded"},
        {"--exclude '*.log' logs.zip", "every file of logs.zip is excluded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        RunResult r = build(std::string("-o out.exe ") + c.arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
}

// Each mistake a user can make gets a sentence, not a library's words.
TEST_F(BuilderSelection, MessagesAUserCanRead) {
    fs::create_directories(dir / "folder");
    writeText(dir / "a.txt", "a\n");
    // zipfile cuts a name at a NUL: the byte goes in afterwards.
    shell(zipmakerCommand(
              R"({"archive": "nul.zip", "entries": [["evil@name\u001b[2J/../x", "x"]]})") +
          " && " + zipEditCommand("nul.zip", "data = data.replace(b'evil@', b'evil\\x00')\n"));
    struct Case {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"--list folder", "folder is a folder; a file is wanted here"},
        {"--inspect folder", "folder is a folder; a file is wanted here"},
        {"--stub folder -o out.exe a.txt", "folder is a folder; a file is wanted here"},
        {"--password-file folder -o out.exe a.txt", "folder is a folder; a file is wanted here"},
        {"-o out.exe nul.zip", "\"evil\\x00name\\x1B[2J/../x\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        RunResult r =
            run("cd " + sh(dir.string()) + " && " + sh(TOLVEX_BUILD_EXE) + " " +
                (c.arguments.starts_with("--stub") ? "" : "--stub " + sh(stubPath()) + " ") +
                c.arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("basic_filebuf"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    }
}

// An unreadable folder is named by its own path, not by the folder above it.
// Root reads every folder: as root the builder runs as nobody.
TEST_F(BuilderSelection, AnUnreadableSubfolderIsNamed) {
    fs::create_directories(dir / "src" / "locked");
    writeText(dir / "src" / "a.txt", "a\n");
    fs::copy_file(stubPath(), dir / "stub.exe");
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "src", fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    fs::permissions(dir / "src" / "locked", fs::perms::none);
    std::string asUser =
        geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    RunResult r = run("cd " + sh(dir.string()) + " && " + asUser + sh(TOLVEX_BUILD_EXE) +
                      " --stub stub.exe -o out.exe src");
    fs::permissions(dir / "src" / "locked", fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("cannot read the folder src/locked: Permission denied"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(dir / "out.exe"));
}

// The output's mode follows the umask, with execute bits where it lets read.
TEST_F(BuilderSelection, OutputModeFollowsTheUmask) {
    writeText(dir / "a.txt", "a\n");
    struct Case {
        const char* umask;
        unsigned mode;
    } cases[] = {{"022", 0755}, {"077", 0700}, {"002", 0775}, {"027", 0750}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.umask);
        RunResult r = run("cd " + sh(dir.string()) + " && umask " + c.umask + " && " +
                          sh(TOLVEX_BUILD_EXE) + " --stub " + sh(stubPath()) + " -o out.exe a.txt");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(unsigned(fs::status(dir / "out.exe").permissions()), c.mode);
        fs::remove(dir / "out.exe");
    }
}

// The archive's comment takes the section's padding, so the ZIP ends where
// the file ends and 7-Zip has nothing after it to warn of; the stub's walk
// and Info-ZIP still read it, and a rebuild from it drops the padding again.
TEST_F(BuilderSelection, TheArchiveEndsWithTheFile) {
    makeTree();
    for (const StubKind& kind : stubKinds) {
        SCOPED_TRACE(kind.name);
        Bytes file = buildOk("tree", "out.exe", "", kind.path);
        uint32_t end = blockField(file, pbEndOfCentralOffset);
        EXPECT_EQ(end + endRecordSize + u16(file, end + erCommentLength), file.size());
        EXPECT_EQ(file.size() % 512, 0u);
        EXPECT_TRUE(stubCheckPasses(file));
        EXPECT_EQ(walkLikeTheStub(file), 4);
        RunResult sevenZip = run("7zz t -tzip " + sh((dir / "out.exe").string()));
        EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output;
        EXPECT_EQ(sevenZip.output.find("WARNING"), std::string::npos) << sevenZip.output;
        RunResult unzip = run("unzip -t " + sh((dir / "out.exe").string()));
        EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
        RunResult test = run(sh(TOLVEX_BUILD_EXE) + " --test " + sh((dir / "out.exe").string()));
        EXPECT_EQ(test.exitCode, 0) << test.output;
        Bytes again = buildOk("out.exe", "again.exe", "", kind.path);
        EXPECT_EQ(again, file);
    }
}

// Ended by a signal while it writes, the builder leaves no temporary file.
TEST_F(BuilderSelection, ASignalLeavesNoTemporaryOutput) {
    // Incompressible data, so the write (and its fsync) takes a while.
    python("import os\nopen('big.bin', 'wb').write(os.urandom(96 << 20))\n");
    struct Case {
        const char* name;
        int number;
    } cases[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The builder started with every signal at its default (a shell would
        // start it ignoring SIGINT); once its temporary file appears, the signal.
        std::string stub = stubPath(), builder = TOLVEX_BUILD_EXE, out = (dir / "out.exe").string(),
                    input = (dir / "big.bin").string();
        const char* argv[] = {builder.c_str(), "--stub",      stub.c_str(), "--fast", "-o",
                              out.c_str(),     input.c_str(), nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int number : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&defaults, number);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, builder.c_str(), nullptr, &attributes,
                              const_cast<char* const*>(argv), environ),
                  0);
        posix_spawnattr_destroy(&attributes);
        int status = 0;
        bool ended = false, temporarySeen = false;
        while (!ended && !temporarySeen) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            for (const auto& entry : fs::directory_iterator(dir))
                temporarySeen |= entry.path().filename().string().starts_with("out.exe.tmp-");
            if (!temporarySeen) usleep(2000);
        }
        if (!ended) {
            kill(pid, c.number);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        // Ended by the signal, as it says; or done before the signal came.
        bool stopped = WIFSIGNALED(status) && WTERMSIG(status) == c.number;
        EXPECT_TRUE(stopped || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        EXPECT_EQ(fs::exists(dir / "out.exe"), !stopped);
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_FALSE(entry.path().filename().string().starts_with("out.exe.tmp-"))
                << entry.path();
        fs::remove(dir / "out.exe");
    }
}

} // namespace
