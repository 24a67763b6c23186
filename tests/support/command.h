// Running a shell command from a test and keeping what it printed.
#pragma once

#include <filesystem>
#include <string>

// Single-quotes a word for /bin/sh.
std::string sh(const std::string& word);

struct RunResult {
    int exitCode;       // -1 when the command did not exit by itself
    std::string output; // stdout and stderr together
};

// Runs the command with /bin/sh.
RunResult run(const std::string& command);
// The same, in the folder dir.
RunResult runIn(const std::filesystem::path& dir, const std::string& command);
