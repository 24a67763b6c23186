// The message catalogue: every text the user reads, apart from a few fixed
// literals, numbered; catalogueMainDialog is the main dialog's template.
#pragma once

#include <cstdint>

// Catalogue entries by number. Numbers are fixed: built files and the dialog
// code refer to them.
enum CatalogueEntry {
    msgIncomplete = 0,             // "This is an incomplete self-extractor;..."
    msgInsertDisk = 1,             // "Please insert disk %d in drive %s."
    msgInsertLastDisk = 2,         // "Please insert last disk of set in drive %s."
    msgWrongLabel = 4,             // "The disk in the drive appears to be\nmissing..."
    msgNoPassword = 5,             // "No password specified"
    msgWrongPassword = 6,          // "Incorrect password specified"
    msgKeywordNoAuto = 7,          // "NOAUTO"
    msgSetup = 8,                  // "Setup"
    msgKeywordAuto = 9,            // "AUTO"
    msgNeedsWin32 = 10,            // "This 32-bit self-extracting Zip file requires..."
    msgAbortQuestion = 11,         // "Abort unzip operation?"
    msgUnsupportedEncryption = 12, // "File %s is encrypted in a way ..." (ours)
    msgUnzipAborted = 13,          // "Unzip Aborted"
    msgOverwrite = 16,             // "File %s already exists.  Overwrite file?"
    msgNoFolder = 17,              // "No folder specified."
    msgSuccess = 21,               // "%d file(s) unzipped successfully"
    msgIntro = 22,                 // "To unzip all files in %s to the specified folder..."
    msgArchiverNotFound = 27,      // "Tolvex not found on your system." ...
    msgCantCreate = 28,            // "Can't create output file: %s"
    msgUnsupportedMethod = 29,     // "Unsupported compression method"
    msgBadCrc = 30,                // "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx)..."
    msgInvalidHeader = 31,         // "Invalid ZIP header.  Possible cause: file transfer error."
    msgCouldNotCreate = 32,        // "Could not create \"%s\" - unzip operation cancelled."
    msgUnsafeName = 33,            // "Unsafe file name in Zip file: %s ..." (ours)
    msgUnzipping = 34,             // "Unzipping %s"
    msgWriteError = 35,            // "Error writing to %s.  Possible cause: disk full."
    msgReadError = 36,             // "Error reading %s.  Possible cause: ..."
    msgIoError = 37,               // "I/O error on file.  Possible cause: file transfer error."
    msgHelp = 38,                  // the Help text
    msgDamaged = 39,               // "Zip file is damaged, truncated, or has been changed..."
    msgPathTooLong = 40,           // "The path of %s in the chosen folder is too long..." (ours)
    msgAbout = 43,                 // the About text
    msgInvalidDrive = 45,          // "Drive %s is not a valid drive, unzip operation cancelled."
    msgBrowseTitle = 48,           // "Unzip to Folder:"
    msgTempFolder = 49,            // "TEMP"
    msgNameTooLong = 50,           // "Zip contains filenames longer than are allowed by..."
    msgThisFile = 51,              // "this self-extractor file"
    catalogueMainDialog = 52,      // the main dialog template
};

constexpr int catalogueEntryCount = 53;

// The decoded catalogue lives in a block of this size; its last two bytes are
// sentinels that a decoding running too far would change.
constexpr uint32_t catalogueBlockSize = 5619;
constexpr uint32_t catalogueSentinelAt = 5617;
constexpr uint8_t catalogueSentinel[2] = {0xDE, 0xAD};
// Every entry starts inside the block, so its offset fits the 16 bits of
// catalogueOffsets (half the constant bytes of 32-bit offsets in the stub).
static_assert(catalogueBlockSize <= 0xFFFF);
// The main dialog is started from a copy of this many bytes from catalogueMainDialog.
constexpr uint32_t mainTemplateCopySize = 1024;
// The password prompt decodes its template into a block of this size.
constexpr uint32_t passwordTemplateBlockSize = 600;

// The compiled-in data, generated when the program is built from messages.txt
// and dialogs.h (generated/catalogue_data.cpp): the offset of every entry in
// the decoded catalogue, and two raw DEFLATE streams.
extern const uint16_t catalogueOffsets[catalogueEntryCount];
extern const uint8_t catalogueStream[];
extern const uint32_t catalogueStreamLength;
extern const uint8_t passwordTemplateStream[];
extern const uint32_t passwordTemplateStreamLength;

// Decodes the catalogue into catalogueBlock once, at start-up, with window
// (inflateWindowAlloc bytes) as the decoder's window. Any failure is reported
// as header corrupt.
void buildCatalogue(uint8_t* window);

// buildCatalogue's work on a given stream; the program passes its own.
void decodeCatalogue(uint8_t* window, const uint8_t* stream, uint32_t length);

// Entry n of the catalogue; valid after buildCatalogue.
const char* catalogueText(int n);

// The decoded catalogue's block (a locked global block of catalogueBlockSize
// bytes, the caller's to free at the end), or none before buildCatalogue.
char* catalogueBlock();
// Makes block the catalogue (decodeCatalogue's last step; none forgets it).
void installCatalogue(char* block);
