// The dialog's side of a run: the status line or the meter as entries and
// bytes go by, and the pump that lets the user stop the run.
#include "ui.h"

#include "../base/abort.h"
#include "../base/sizes.h"

static void showUnzippingStatus(void* context, const ExtractRun* run) {
    const MainDialog* dialog = static_cast<const MainDialog*>(context);
    char text[messageBufferSize];
    formatUnzippingText(run, text);
    if (dialog->meterShown) return;
    uint16_t wide[messageBufferSize];
    if (wideText(run, text, wide))
        run->wide.setWindowText(GetDlgItem(dialog->window, idStatusLine),
                                reinterpret_cast<LPCWSTR>(wide));
    else
        SetDlgItemTextA(dialog->window, idStatusLine, text);
    InvalidateRect(GetDlgItem(dialog->window, idStatusLine), nullptr, FALSE);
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
// without dividing by a zero total. The meter moves by whole percents: an
// update that would show the percentage it already shows is left out. Each
// repaint costs a millisecond or more under Wine, and a large archive has many
// 64 KiB steps to a percent.
static void updateMeter(void* context, const ExtractRun* run) {
    const MainDialog* dialog = static_cast<const MainDialog*>(context);
    uint32_t total = dialog->setup.totalUncompressed;
    if (dialog->meterShown && total) {
        WPARAM percent = static_cast<WORD>(percentOf(run->bytesDone, total));
        if (static_cast<WPARAM>(SendDlgItemMessageA(dialog->window, idMeter, METER_GETPOS, 0, 0)) ==
            percent)
            return;
        SendDlgItemMessageA(dialog->window, idMeter, METER_SETPOS, percent, 0);
    }
    InvalidateRect(GetDlgItem(dialog->window, idMeter), nullptr, FALSE);
    UpdateWindow(dialog->window);
}

// Asking for the queue is a round trip to the window system even when it is
// empty (under Wine some 50 microseconds and a yield of the processor), so
// the pump runs after every 8th full buffer (16 KiB of output) and after the
// last, partial buffer of every entry: a click or a key is still answered
// within milliseconds, and the abort question still comes between writes. A
// confirmed abort unwinds the run from here.
static void pumpBetweenWrites(void* context, const ExtractRun* run) {
    constexpr uint32_t pumpSpacing = 8 * streamBufferSize;
    if (run->outputCount == static_cast<int32_t>(streamBufferSize) && run->bytesDone % pumpSpacing)
        return;
    if (pumpMessages(static_cast<const MainDialog*>(context))) abortRun();
}

// Before a question of the run: a meter on show is brought up to date first.
static void updateShownMeter(void* context, const ExtractRun* run) {
    if (static_cast<const MainDialog*>(context)->meterShown) updateMeter(context, run);
}

// Aligned as its pointers are: as a large object the compiler would pad the
// stub's constants before it.
alignas(void*) const ExtractProgress dialogProgress = {showUnzippingStatus, updateMeter,
                                                       pumpBetweenWrites, updateShownMeter};
