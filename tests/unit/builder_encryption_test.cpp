// Encryption: what the builder encrypts, Info-ZIP unzip and 7-Zip extract
// with the password and refuse without it; the password never shows up in
// the file or the output; every build draws fresh encryption headers.
#include "builder_fixtures.h"

#include <algorithm>

using namespace builder_test;

namespace {

class BuilderEncryption : public ScratchTest {};

TEST_F(BuilderEncryption, PeersExtractWithThePassword) {
    makeTree();
    const std::string password = "s3cret pass";
    writeText(dir / "pw.txt", password + "\n");
    struct Case {
        const char* name;
        std::string prefix, options;
    } cases[] = {
        {"file", "", "--password-file pw.txt"},
        {"environment", "TOLVEX_PW=" + sh(password) + " ", "--password-env TOLVEX_PW"},
    };
    Bytes previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run("cd " + sh(dir.string()) + " && " + c.prefix + sh(TOLVEX_BUILD_EXE) +
                          " --stub " + sh(stubPath()) + " " + c.options + " -o out.exe tree");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find(password), std::string::npos);
        Bytes file = readBytes(dir / "out.exe");
        EXPECT_EQ(std::search(file.begin(), file.end(), password.begin(), password.end()),
                  file.end());
        EXPECT_EQ(blockField(file, pbFlags) & flagEncrypted, flagEncrypted);
        EXPECT_GT(walkLikeTheStub(file), 0);
        EXPECT_NE(file, previous); // fresh random headers
        previous = file;
        shell("rm -rf x && unzip -qq -P " + sh(password) + " out.exe -d x && diff -r tree x");
        shell("rm -rf y && 7zz x -tzip -p" + sh(password) +
              " -oy out.exe >/dev/null && diff -r "
              "tree y");
        EXPECT_NE(run("cd " + sh(dir.string()) + " && unzip -qq -o -P wrong out.exe -d z").exitCode,
                  0);
        RunResult test = run("cd " + sh(dir.string()) + " && " + sh(TOLVEX_BUILD_EXE) +
                             " --test --password-file pw.txt out.exe");
        EXPECT_EQ(test.exitCode, 0) << test.output;
    }
}

// A non-ASCII password is written as the stub's prompt will give it: in the
// code page.
TEST_F(BuilderEncryption, PasswordIsInTheCodePage) {
    writeText(dir / "a.txt", std::string(3000, 'a'));
    writeText(dir / "pw.txt", "p\xC3\xA4ss");
    Bytes file = buildOk("a.txt", "out.exe", "--password-file pw.txt");
    shell("unzip -qq -P \"$(printf 'p\\344ss')\" out.exe -d x && cmp a.txt x/a.txt");
}

} // namespace

namespace {

// --password asks twice on the terminal and never echoes what is typed.
TEST_F(BuilderEncryption, AsksOnTheTerminalWithoutEcho) {
    writeText(dir / "a.txt", "content\n");
    python("import os, pty, sys, time\n"
           "pid, fd = pty.fork()\n"
           "if pid == 0:\n"
           "    os.execv(sys.argv[1], [sys.argv[1], '--stub', sys.argv[2], '--password', '-o', "
           "'out.exe', 'a.txt'])\n"
           "seen = b''\n"
           "def wait_for(marker):\n"
           "    global seen\n"
           "    while marker not in seen:\n"
           "        try: chunk = os.read(fd, 4096)\n"
           "        except OSError: return\n"
           "        if not chunk: return\n"
           "        seen += chunk\n"
           "wait_for(b'Password: '); os.write(fd, b'typed-secret\\n')\n"
           "wait_for(b'again: '); os.write(fd, b'typed-secret\\n')\n"
           "wait_for(b'never')\n"
           "_, status = os.waitpid(pid, 0)\n"
           "assert status == 0, seen\n"
           "assert b'Password again' in seen, seen\n"
           "assert b'typed-secret' not in seen, seen\n",
           sh(TOLVEX_BUILD_EXE) + " " + sh(stubPath()));
    shell("unzip -qq -P typed-secret out.exe -d x && cmp a.txt x/a.txt");
}

} // namespace
