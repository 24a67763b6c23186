// Running the programs the builder hands work to (the FAT formatter and
// copier for disk images): found on the PATH and in the system folders, run
// without a shell, their output discarded.
#pragma once

#include <string>
#include <vector>

// The path of the program name, or "" when it is nowhere to be found.
std::string findTool(const std::string& name);

// Runs argv (argv[0] a path) and waits for it; throws BuildError when it
// cannot start, and saying that the disk image could not be made when it fails.
void runTool(const std::vector<std::string>& argv);
