// The control ids of the two dialogs in the catalogue. The catalogue's
// templates (dialogs.h) and the dialog code (ui/) both name controls by these.
#pragma once

// The main dialog.
constexpr int idIntroText = 101;
constexpr int idOverwriteBox = 102;
constexpr int idBlankText = 103;
constexpr int idHelp = 104;
constexpr int idFolderLabel = 105;
constexpr int idFolderEdit = 106;
constexpr int idStatusLine = 109;
constexpr int idHiddenBox = 111;
constexpr int idAbout = 112;
constexpr int idRunArchiver = 113;
constexpr int idBrowse = 115;
constexpr int idMeter = 201;

// The password prompt.
constexpr int idPasswordText = 401;
constexpr int idPasswordEdit = 402;
