// The extraction record the tests drive the extract, dialog and start-up
// operations with: the main routine's own, so that a test of runExtractor
// finds there what the start-up put in it.
#pragma once

#include "base/sizes.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"
#include "extract/extract.h"
#include "startup/startup.h"

inline ExtractRun& testRun = *extractionRecord();

// A fresh record, as the process starts with, given the start-up's exePath.
inline void resetTestRun() {
    testRun = ExtractRun{};
    testRun.exePath = sfx.exePath;
}
