/*
 * Runs commands through popen with stderr joined to stdout, and quotes words so that the shell
 * passes them on unchanged.
 */
#include "tests/support/command.h"

#include <cstdio>
#include <sys/wait.h>

std::string sh(const std::string& word) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, stands escaped
    // and reopens it: it's becomes 'it'\''s'.
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

RunResult run(const std::string& command) {
    RunResult r{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.output.append(buffer, n);
    int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

RunResult runIn(const std::filesystem::path& dir, const std::string& command) {
    return run("cd " + sh(dir.string()) + " && " + command);
}
