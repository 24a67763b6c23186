// Everything the builder refuses ends in one BuildError whose text says why;
// the command line prints it and leaves no output file behind. A command line
// it cannot take is a UsageError, which the command line answers with a
// pointer to --help and exit code 2.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct UsageError : BuildError {
    using BuildError::BuildError;
};

// A failed call on a file, with the system's reason (errno).
[[noreturn]] inline void ioError(const std::string& what, const std::string& path) {
    throw BuildError("cannot " + what + " " + path + ": " + std::strerror(errno));
}
