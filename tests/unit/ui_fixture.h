// The fixture of the dialog tests: a fresh host layer with the catalogue
// built, a main dialog window and its wait cursor.
#pragma once

#include "platform/host/ui_control.h"
#include "catalogue/catalogue.h"
#include "base/sfx_state.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const HWND dialog = HWND(uintptr_t(0xD1A0000));
const HWND otherWindow = HWND(uintptr_t(0xAB0000));
const HCURSOR waitCursor = HCURSOR(uintptr_t(0xC0020));

class Ui : public ::testing::Test {
  protected:
    std::vector<uint8_t> window = std::vector<uint8_t>(inflateWindowAlloc);
    char messageBuffer[messageBufferSize] = {};

    void SetUp() override {
        sfx = SfxState{};
        sfx.mainDialog = dialog;
        sfx.waitCursor = waitCursor;
        parameterBlock.flags = 0;
        parameterBlock.endOfCentralOffset = 0x1000;
        parameterBlock.totalUncompressed = 3000;
        resetHost();
    }
    void TearDown() override {
        sfx.catalogueBlock = nullptr;
        host::reset();
    }

    // A fresh host layer (which releases every block) and a fresh catalogue.
    void resetHost() {
        host::reset();
        sfx.inflateWindow = window.data();
        sfx.messageBuffer = messageBuffer;
        sfx.catalogueBlock = nullptr;
        sfx.password = nullptr;
        buildCatalogue();
    }

    static bool called(const std::string& name, HWND window, WPARAM wParam) {
        for (const host::Call& c : host::callsNamed(name))
            if (c.window == window && c.wParam == wParam) return true;
        return false;
    }
};

} // namespace
