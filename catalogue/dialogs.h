// The two dialog templates of the catalogue, field by field: the main dialog
// (catalogue entry catalogueMainDialog) and the password prompt (a compressed block of its own).
// The catalogue generator lays them out as DLGTEMPLATEs in the standard
// in-memory form: header, empty menu, default class, title, point size and
// face, then each control aligned to 4 bytes, texts in UTF-16, no creation
// data; the template is followed by zero bytes up to its full size.
//
// Only the generator includes this header; nothing here goes into the stub.
#pragma once

#include "control_ids.h"

#include <cstdint>

namespace dialogs {

// Window and control styles, by their documented values.
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_GROUP = 0x00020000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t DS_MODALFRAME = 0x80;
constexpr uint32_t DS_SETFONT = 0x40;
constexpr uint32_t DS_3DLOOK = 0x04;
constexpr uint32_t SS_LEFT = 0x00;
constexpr uint32_t SS_CENTER = 0x01;
constexpr uint32_t SS_NOPREFIX = 0x80;
constexpr uint32_t ES_PASSWORD = 0x20;
constexpr uint32_t ES_AUTOHSCROLL = 0x80;
constexpr uint32_t BS_PUSHBUTTON = 0x00;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x01;
constexpr uint32_t BS_AUTOCHECKBOX = 0x03;

// The buttons' predefined command ids, by their documented values.
constexpr uint16_t IDOK = 1;
constexpr uint16_t IDCANCEL = 2;

// Predefined control classes by ordinal; named means the class is a string.
enum ControlClass : uint16_t {
    named = 0,
    button = 0x0080,
    edit = 0x0081,
    staticText = 0x0082,
};

struct ControlLayout {
    uint16_t id;
    ControlClass controlClass;
    const char* className; // the class name when controlClass is named
    uint32_t style;
    int16_t x, y, cx, cy; // dialog units
    const char* text;     // plain ASCII; \n is a line break
};

struct DialogLayout {
    uint32_t style;
    int16_t x, y, cx, cy;
    const char* title;
    uint16_t pointSize;
    const char* face;
    const ControlLayout* controls;
    uint16_t controlCount;
    uint32_t templateSize; // the laid-out template
    uint32_t zeroTail;     // zero bytes that follow it
};

constexpr uint32_t dialogStyle =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
constexpr uint32_t staticStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
constexpr uint32_t pushButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr uint32_t defaultButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr uint32_t checkBoxStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;

// The main dialog, in tab and Z order. The status line and the meter share
// their place; the dialog shows one of them at a time.
constexpr ControlLayout mainControls[] = {
    {idIntroText, staticText, nullptr, staticStyle | SS_NOPREFIX, 6, 6, 162, 24, ""},
    {idFolderLabel, staticText, nullptr, staticStyle, 6, 32, 74, 8, "Unzip to &folder: "},
    {idFolderEdit, edit, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
     6, 40, 108, 12, ""},
    {idBrowse, button, nullptr, pushButtonStyle, 118, 39, 50, 14, "&Browse..."},
    {idOverwriteBox, button, nullptr, checkBoxStyle, 6, 56, 161, 10,
     "&Overwrite files without prompting"},
    {idHiddenBox, button, nullptr, checkBoxStyle, 6, 70, 166, 10, ""},
    {IDOK, button, nullptr, defaultButtonStyle, 174, 6, 50, 14, "&Unzip"},
    {idRunArchiver, button, nullptr, pushButtonStyle, 174, 24, 50, 14, "Run &Tolvex"},
    {IDCANCEL, button, nullptr, pushButtonStyle, 174, 42, 50, 14, "&Close"},
    {idAbout, button, nullptr, pushButtonStyle, 174, 60, 50, 14, "&About"},
    {idHelp, button, nullptr, pushButtonStyle, 174, 78, 50, 14, "&Help"},
    {idBlankText, staticText, nullptr, staticStyle | SS_NOPREFIX, 17, 82, 153, 8, ""},
    {idStatusLine, staticText, nullptr, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER | SS_NOPREFIX,
     0, 101, 230, 8, ""},
    {idMeter, named, "meter", WS_CHILD | WS_VISIBLE | WS_BORDER, 6, 98, 218, 12, ""},
};

constexpr DialogLayout mainDialog = {
    dialogStyle,
    94,
    23,
    230,
    114,
    "",
    8,
    "MS Sans Serif",
    mainControls,
    sizeof mainControls / sizeof mainControls[0],
    642,
    8,
};

constexpr ControlLayout passwordControls[] = {
    {idPasswordText, staticText, nullptr, staticStyle, 6, 6, 174, 24,
     "This self-extracting Zip file is password protected.\n\nPlease type the &password:"},
    {idPasswordEdit, edit, nullptr,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 6, 38, 174, 12,
     ""},
    {IDOK, button, nullptr, defaultButtonStyle, 35, 56, 50, 14, "OK"},
    {IDCANCEL, button, nullptr, pushButtonStyle, 101, 56, 50, 14, "Cancel"},
};

constexpr DialogLayout passwordDialog = {
    dialogStyle,
    71,
    71,
    186,
    76,
    "Tolvex Self-Extractor - Password",
    8,
    "MS Sans Serif",
    passwordControls,
    sizeof passwordControls / sizeof passwordControls[0],
    406,
    8,
};

} // namespace dialogs
