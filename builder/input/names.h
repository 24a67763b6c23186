// Entry names as the stub reads them: bytes in a Windows code page, at most
// 200 of them, nothing the extractor would refuse as unsafe.
#pragma once

#include "builder/common/build_error.h"

#include <string>

// The code pages the builder writes names in.
bool isSupportedCodePage(unsigned codePage);
std::string supportedCodePages();

bool isAscii(const std::string& text);
bool isUtf8(const std::string& text);

// Text (UTF-8) in the code page; throws naming `what` and the first character
// that has no form in it, or saying that the text is not UTF-8.
std::string toCodePage(const std::string& utf8, unsigned codePage, const std::string& what);

// An entry name (UTF-8) in the code page, as toCodePage; also throws when a
// double-byte character's form ends in a backslash byte, which the extractor
// would take for a separator.
std::string nameToCodePage(const std::string& utf8, unsigned codePage, const std::string& what);

// In place of a code page: names stay UTF-8, flagged with bit 11 when they are
// not ASCII. The builder's default; the stub extracts them under their exact
// names on Windows NT and later, and on Windows 9x where the ANSI code page
// has every character.
constexpr unsigned utf8Names = 65001;

// An entry name (UTF-8) as stored: checked and kept in UTF-8 for utf8Names,
// with flagged set when it is not ASCII (bit 11, which it needs); else
// nameToCodePage, with flagged cleared.
std::string storedEntryName(const std::string& name, unsigned nameCodePage, const std::string& what,
                            bool& flagged);

// A stored name as UTF-8, for showing: as it is when flagged UTF-8, else
// through fromCodePage.
std::string shownEntryName(const std::string& stored, bool utf8, unsigned codePage);

// UTF-16 text (as Windows keeps its resources' texts) as UTF-8, for showing;
// from an unpaired surrogate on, "?".
std::string fromUtf16(const std::u16string& text);

// Bytes in the code page as UTF-8, for showing; bytes without a form become '?'.
std::string fromCodePage(const std::string& bytes, unsigned codePage);

// Throws, naming the entry, when the stub could not extract a file of this
// name: empty, over 200 bytes, or unsafe (a parent-folder step, a drive or
// stream colon, a device name, a UNC start).
void checkEntryName(const std::string& name, const std::string& shownName);

// Text for a message: control characters and NUL bytes written as \xNN, so a
// name cannot cut the message short or move the terminal's cursor.
std::string printable(const std::string& text);

// printable(name) in double quotes, as messages name files and entries.
std::string quoted(const std::string& name);
