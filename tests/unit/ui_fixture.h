// The fixture of the dialog tests: a fresh host layer, the process records
// prepared by the program's own start-up steps (signatures, CRC table,
// decoding buffers, text blocks, message catalogue, cursors) and a main
// dialog window.
#pragma once

#include "test_run.h"
#include "platform/host/ui_control.h"
#include "base/sizes.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"
#include "catalogue/catalogue.h"
#include "codec/crc32.h"
#include "startup/startup.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const HWND dialog = HWND(uintptr_t(0xD1A0000));
const HWND otherWindow = HWND(uintptr_t(0xAB0000));
// The host layer's wait cursor, as loadCursors finds it.
const HCURSOR waitCursor = HCURSOR(uintptr_t(0xC0020));

class Ui : public ::testing::Test {
  protected:
    void SetUp() override {
        resetProcess();
        setMessageOwner(dialogState.window = dialog);
        dialogState.setup.archiveSize = 0x1000;
        dialogState.setup.totalUncompressed = 3000;
        resetHost();
    }
    void TearDown() override {
        resetProcess();
        host::reset();
    }

    // A fresh host layer (which releases every block) and the state as
    // start-up leaves it, made again by the program's own steps.
    void resetHost() {
        forgetPassword(&dialogState);
        host::reset();
        prepareStartedRecords();
        loadCursors(&testStartup);
        // What runMainDialog copies from the start-up's setup.
        dialogState.setup.waitCursor = testStartup.dialog.waitCursor;
        dialogState.setup.customCaption = testStartup.customCaption;
        // The dialog's window keeps its record, as WM_INITDIALOG leaves it.
        SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&dialogState));
    }

    static bool called(const std::string& name, HWND window, WPARAM wParam) {
        for (const host::Call& c : host::callsNamed(name))
            if (c.window == window && c.wParam == wParam) return true;
        return false;
    }
};

} // namespace
