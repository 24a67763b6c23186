// The progress meter control and the "Unzipping %s" text it shares with the
// status line.
//
// A meter keeps its range and position as two 16-bit words in its window extra
// bytes and paints a bar with the current file name across it: the filled
// part in the highlight colours, the rest in the same colours exchanged. It
// never erases; the two opaque text outputs cover every pixel.
#include "ui.h"

#include "../base/bytes.h"
#include "../base/sizes.h"
#include "../base/utf8.h"
#include "../catalogue/catalogue.h"

constexpr int rangeOffset = 0;
constexpr int positionOffset = 2;
constexpr int meterFontPoints = 6;
constexpr unsigned meterTextSize = 300; // "Unzipping " and a display name of up to 263 bytes

static const char meterClassName[] = "Meter";
static const char meterFaceName[] = "MS Sans Serif";

UINT registerMeterClass(HINSTANCE instance) {
    WNDCLASSA meterClass;
    fillBytes(&meterClass, 0, sizeof meterClass);
    meterClass.style = CS_HREDRAW | CS_VREDRAW;
    meterClass.lpfnWndProc = meterWndProc;
    meterClass.cbWndExtra = 4;
    meterClass.hInstance = instance;
    meterClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    meterClass.lpszClassName = meterClassName;
    return RegisterClassA(&meterClass);
}

void formatUnzippingText(const ExtractRun* run, char* buffer) {
    wsprintfA(buffer, catalogueText(msgUnzipping), fileNamePart(run->entryDisplayName));
}

int wideText(const ExtractRun* run, const char* text, uint16_t* wide) {
    if (!run->entryUtf8) return 0;
    int n = utf8ToWide(text, wide, messageBufferSize);
    return n > 0 ? n : 0;
}

int screenPixelsPerInch() {
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    int pixels = GetDeviceCaps(display, LOGPIXELSY);
    DeleteDC(display);
    return pixels;
}

// With create: makes the 6-point meter font, selects it into dc and returns
// the font it replaced (none when it could not be made or selected). Without:
// selects saved back and deletes the meter font it replaces.
static HFONT selectMeterFont(HDC dc, HFONT saved, int create) {
    if (!create) {
        // Nothing was selected in place of the device context's own font.
        if (!saved) return nullptr;
        HGDIOBJ replaced = SelectObject(dc, saved);
        if (replaced) DeleteObject(replaced);
        return nullptr;
    }
    LOGFONTA description;
    fillBytes(&description, 0, sizeof description);
    copyBytes(description.lfFaceName, meterFaceName, sizeof meterFaceName);
    description.lfCharSet = SHIFTJIS_CHARSET;
    description.lfHeight = screenPixelsPerInch() * -meterFontPoints / 72;
    HFONT font = CreateFontIndirectA(&description);
    if (!font) return nullptr;
    HFONT previous = static_cast<HFONT>(SelectObject(dc, font));
    // A font that could not be selected is deleted here; the caller then
    // draws with the current font and restores nothing.
    if (!previous) DeleteObject(font);
    return previous;
}

static void exchangeColours(HDC dc) {
    COLORREF text = SetTextColor(dc, GetBkColor(dc));
    SetBkColor(dc, text);
}

static void paintMeter(HWND meter) {
    int range = static_cast<WORD>(SendMessageA(meter, METER_GETRANGE, 0, 0));
    int position = static_cast<WORD>(SendMessageA(meter, METER_GETPOS, 0, 0));
    if (range == 0) {
        range = 1;
        position = 0;
    }
    // The main dialog's run: the meter is painted once the dialog is shown,
    // after WM_INITDIALOG has kept its record.
    const ExtractRun* run = dialogRecord(GetParent(meter))->run;
    char text[meterTextSize];
    formatUnzippingText(run, text);
    UINT length = textLength(text);

    PAINTSTRUCT paint;
    HDC dc = BeginPaint(meter, &paint);
    HFONT saved = selectMeterFont(dc, nullptr, 1);

    SetTextAlign(dc, TA_CENTER | TA_TOP);
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    exchangeColours(dc);

    RECT client;
    GetClientRect(meter, &client);
    int width = client.right;
    int height = client.bottom;
    int filled = width * position / range;

    SIZE extent;
    bool measured = GetTextExtentPoint32A(dc, "X", 1, &extent);
    int x = width / 2;
    // A quarter of the spare height, rounded toward minus infinity. Without a
    // measured height the text starts at the top.
    int y = measured ? (height - extent.cy) >> 2 : 0;

    // Both halves in the same form: a UTF-8 name in UTF-16 (ExtTextOutW,
    // which Windows 95 has as well), any other in the code page.
    uint16_t wide[messageBufferSize];
    int wideLength = wideText(run, text, wide);
    const RECT parts[2] = {{0, 0, filled, height}, {filled, 0, width, height}};
    for (int half = 0; half < 2; half++) {
        if (half)
            exchangeColours(dc);
        else if (!measured)
            continue;
        if (wideLength)
            ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &parts[half],
                        reinterpret_cast<LPCWSTR>(wide), static_cast<UINT>(wideLength), nullptr);
        else
            ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &parts[half], text, length, nullptr);
    }

    selectMeterFont(dc, saved, 0);
    EndPaint(meter, &paint);
}

static void storeWord(HWND meter, int offset, WPARAM value) {
    SetWindowWord(meter, offset, static_cast<WORD>(value));
    InvalidateRect(meter, nullptr, FALSE);
    UpdateWindow(meter);
}

LRESULT CALLBACK meterWndProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case METER_SETRANGE:
        storeWord(meter, rangeOffset, wParam);
        return 0;
    case METER_GETRANGE:
        return static_cast<WORD>(GetWindowWord(meter, rangeOffset));
    case METER_SETPOS:
        storeWord(meter, positionOffset, wParam);
        return 0;
    case METER_GETPOS:
        return static_cast<WORD>(GetWindowWord(meter, positionOffset));
    case WM_CREATE:
        SendMessageA(meter, METER_SETRANGE, 100, 0);
        SendMessageA(meter, METER_SETPOS, 50, 0);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_PAINT:
        paintMeter(meter);
        return 0;
    default:
        return DefWindowProcA(meter, message, wParam, lParam);
    }
}
