// The records the tests drive the extract, dialog and start-up operations
// with: the main routine's own, so that a test of runExtractor finds there
// what the start-up put in them.
#pragma once

#include "base/abort.h"
#include "base/sizes.h"
#include "catalogue/catalogue.h"
#include "catalogue/report.h"
#include "codec/crc32.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"
#include "extract/pipeline.h"
#include "startup/startup.h"
#include "ui/ui.h"

inline StartupState& testStartup = *startupRecord();
inline ExtractRun& testRun = testStartup.run;
// The main dialog's record, as runMainDialog makes it for testRun; the tests'
// dialog windows keep it.
inline MainDialog dialogState;

// A fresh run record, given the start-up's exePath as runExtractor hands it down.
inline void resetTestRun() {
    testRun = ExtractRun{};
    testRun.exePath = testStartup.exePath;
}

// Everything the process keeps, as a fresh process has it: the start-up's
// record with the run's, the frames and the exit code, the owner of the
// message boxes, the catalogue, the dialog's record and the stored password.
// Call it while the host's blocks are still there: the password is wiped and
// freed through them.
inline void resetProcess() {
    forgetPassword(&dialogState);
    testStartup = StartupState{};
    resetTestRun();
    testStartup.dialog.exePath = testStartup.exePath;
    setReadErrorFile(testStartup.exePath);
    setStartupFrame(nullptr);
    closeRunFrame();
    setExitCode(exitCompleted);
    setMessageOwner(nullptr);
    installCatalogue(nullptr);
    dialogState = MainDialog{};
    prepareMainDialog(&dialogState, &testStartup.dialog, &testRun);
}

// The records as start-up leaves them before the archive is opened, made by
// the program's own steps: signatures, CRC table, decoding buffers, text
// blocks, message catalogue. host::reset() releases every block, so each new
// scene makes them again.
inline void prepareStartedRecords() {
    assembleSignatures(&testRun);
    buildCrcTable();
    allocateDecodingBuffers(&testRun);
    allocateTextBlocks(&testStartup);
    buildCatalogue(testRun.inflateWindow);
}
