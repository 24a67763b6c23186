// The four things tolvex-build does, each given the command line read-only;
// each returns the exit code.
#pragma once

#include "builder/cli/options.h"

// Makes the self-extractor (or the set of disks) of the inputs.
int buildMode(const CommandLine& cl);

// Looks into a built file: its entries, its stub and texts, a test of every
// entry (a set's first disk with its other disks).
int listMode(const CommandLine& cl);
int inspectMode(const CommandLine& cl);
int testMode(const CommandLine& cl);
