// Interim catalogue: the messages as a plain table behind catalogueText, until
// the compressed catalogue replaces it. Numbers and texts are final.
#include "catalogue.h"

namespace {

// The position in the table is the message number; the numbers in the comments are not checked by
// the compiler. Adding or removing an entry shifts all later ones, so unused numbers keep a slot.
// Adjacent literals join into one text, so a lost comma between entries would merge two messages
// and shift the rest. The conversions in a text are a contract with the code that formats it:
// entry 28 takes one string, while entry 30 takes a string and then two unsigned longs, the CRC
// found and the one expected.
const char* const messages[catalogueEntryCount] = {
    /* 0 */ "This is an incomplete self-extractor;\nplease re-create the file and try again.",
    /* 1 */ "Please insert disk %d in drive %s.",
    /* 2 */ "Please insert last disk of set in drive %s.",
    /* 3 */ "",
    /* 4 */
    "The disk in the drive appears to be\nmissing or has an incorrect label.\n"
    "Insert disk number %d.",
    /* 5 */ "No password specified",
    /* 6 */ "Incorrect password specified",
    /* 7 */ "NOAUTO",
    /* 8 */ "Setup",
    /* 9 */ "AUTO",
    /* 10 */ "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT",
    /* 11 */ "Abort unzip operation?",
    /* 12 */ "",
    /* 13 */ "Unzip Aborted",
    /* 14 */ "",
    /* 15 */ "",
    /* 16 */ "File %s already exists.  Overwrite file?",
    /* 17 */ "No folder specified.",
    /* 18 */ "",
    /* 19 */ "",
    /* 20 */ "",
    /* 21 */ "%d file(s) unzipped successfully",
    /* 22 */ "To unzip all files in %s to the specified folder press the Unzip button.",
    /* 23 */ "",
    /* 24 */ "",
    /* 25 */ "",
    /* 26 */ "",
    /* 27 */
    "Tolvex not found on your system.\n\nTolvex is a desktop archiver for Windows: it "
    "opens, creates and checks Zip files from the Explorer and from its own window. "
    "Evaluation versions are available from its maker.",
    /* 28 */ "Can't create output file: %s",
    /* 29 */ "Unsupported compression method",
    /* 30 */
    "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file "
    "transfer error.",
    /* 31 */ "Invalid ZIP header.  Possible cause: file transfer error.",
    /* 32 */ "Could not create \"%s\" - unzip operation cancelled.",
    /* 33 */
    "Unsafe file name in Zip file: %s\nIt would be written outside the chosen folder "
    "or to a device; unzip operation cancelled.",
    /* 34 */ "Unzipping %s",
    /* 35 */ "Error writing to %s.  Possible cause: disk full.",
    /* 36 */ "Error reading %s.  Possible cause: bad disk or file transfer error.",
    /* 37 */ "I/O error on file.  Possible cause: file transfer error.",
    /* 38 */
    "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to "
    "the folder specified in the \"Unzip To Folder\" field. This folder will be created "
    "if it does not exist.\n\nYou can also unzip this file with a standard zip utility "
    "like Tolvex or PKUNZIP.",
    /* 39 */
    "Zip file is damaged, truncated, or has been changed since it was created.   If "
    "you downloaded this file, try downloading again.",
    /* 40 */ "",
    /* 41 */ "",
    /* 42 */ "",
    /* 43 */
    "This self-extracting Zip file was created by\nTolvex Self-Extractor, Standard "
    "Edition, build 1\n\nAll rights reserved by the authors of Tolvex.\nThis "
    "program may be freely distributed with the files it carries.",
    /* 44 */ "",
    /* 45 */ "Drive %s is not a valid drive, unzip operation cancelled.",
    /* 46 */ "",
    /* 47 */ "",
    /* 48 */ "Unzip to Folder:",
    /* 49 */ "TEMP",
    /* 50 */
    "Zip contains filenames longer than are allowed by\nWindows. Tolvex Self-Extractor "
    "cannot process this\nZip file.",
    /* 51 */ "this self-extractor file",
    /* 52 */ "", // the main dialog template arrives with the compressed catalogue
};

} // namespace

// Nothing to prepare: the table is constant data, ready before any code runs, so catalogueText
// does not depend on this call here.
void buildCatalogue() {}

// Returns a pointer into constant storage that stays valid for the whole program; callers must
// neither free nor write it. Entries with conversions come back unformatted, for the caller to
// pass to a formatter such as wsprintfA.
const char* catalogueText(int n) {
    // Indexes directly, so n must lie from 0 to catalogueEntryCount - 1.
    return messages[n];
}
