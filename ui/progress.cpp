// The dialog's side of a run: the status line or the meter as entries and
// bytes go by, and the pump that lets the user stop the run.
#include "ui.h"

#include "../base/sfx_state.h"
#include "../extract/extract.h"

static void showUnzippingStatus() {
    char text[messageBufferSize];
    formatUnzippingText(text);
    if (sfx.meterShown) return;
    SetDlgItemTextA(sfx.mainDialog, idStatusLine, text);
    InvalidateRect(GetDlgItem(sfx.mainDialog, idStatusLine), nullptr, FALSE);
}

// done * 100 / total, truncated, exact for every 32-bit pair, in 32-bit
// arithmetic: the stub carries no 64-bit division helpers. total is not 0.
static uint32_t percentOf(uint32_t done, uint32_t total) {
    uint32_t percent = done / total * 100;
    uint32_t part = done % total; // part < total, so part * 100 / total < 100
    uint32_t rest = 0;            // rest < total throughout
    for (int i = 0; i < 100; i++) {
        if (rest >= total - part) {
            rest -= total - part;
            percent++;
        } else {
            rest += part;
        }
    }
    return percent;
}

// The meter position in percent of the archive's total, without overflow and
// without dividing by a zero total.
static void updateMeter() {
    uint32_t total = parameterBlock.totalUncompressed;
    if (sfx.meterShown && total) {
        WPARAM percent = static_cast<WORD>(percentOf(sfx.bytesDone, total));
        SendDlgItemMessageA(sfx.mainDialog, idMeter, METER_SETPOS, percent, 0);
    }
    InvalidateRect(GetDlgItem(sfx.mainDialog, idMeter), nullptr, FALSE);
    UpdateWindow(sfx.mainDialog);
}

const ExtractProgress dialogProgress = {showUnzippingStatus, updateMeter, pumpMessages};
