// Fatal errors reported with a catalogue text: each shows its message in an
// error box and unwinds with a RunAbort (base/abort.h); none returns.
#pragma once

#include "../base/abort.h"

// Read-error codes: which read from the archive came up short.
constexpr int readErrorName = 1;                // a name field (local or central)
constexpr int readErrorData = 2;                // a refill of the entry input
constexpr int readErrorLocalHeaderNextDisk = 3; // local header, again on the next disk
constexpr int readErrorLocalHeader = 4;         // the 26 fixed bytes of a local header
constexpr int readErrorCentralHeader = 6;       // the 42 fixed bytes of a central header
constexpr int readErrorEndRecord = 7;           // the 18 fixed bytes of the end record
constexpr int readErrorSignatureNextDisk = 8;   // a signature, again on the next disk
constexpr int readErrorSignature = 9;           // a 4-byte record signature
constexpr int readErrorEncryptionHeader = 14;   // the 12-byte encryption header

// fatalError with catalogue entry `message` as it stands.
[[noreturn]] void fatalMessage(int message);

// fatalError with catalogue entry `message` formatted around one text.
[[noreturn]] void fatalErrorWith(int message, const char* text);
// The same for a text that is UTF-8 when utf8 is set (the catalogue's texts
// are ASCII, so the message is UTF-8 as a whole): shown in UTF-16.
[[noreturn]] void fatalErrorWithName(int message, const char* text, int utf8);

// The file read errors name: the program's own path, set once at start-up.
void setReadErrorFile(const char* path);

// fatalError with "Error reading <file>. ..." and the suffix " <code>".
[[noreturn]] void readError(int code);
