// The TextHeader: five NUL-terminated strings in front of the archive.
#pragma once

#include "builder/common/bytes.h"

#include <string>

struct TextHeaderStrings {
    std::string folder;   // string 1: default target folder
    std::string question; // string 3: start-up question
    std::string caption;  // string 4: custom caption (used under flag 0x10)
    std::string info;     // string 5: information text
    // The code page of the names and texts, kept in string 2 (which the
    // extractor reads past) as "cp" and its number, so that --list and
    // --inspect show them right without --codepage; 0 writes string 2 empty.
    unsigned codePage = 0;
    // Installer mode (flagRunProgram): strings 6 and 7, the program (its
    // entry name with backslashes) and its arguments, in the code page.
    bool run = false;
    std::string program;
    std::string arguments;
};

// The texts as given (UTF-8) in the code page the extractor shows them in.
// Throws naming the option and the first character that has no form there.
TextHeaderStrings textsInCodePage(const TextHeaderStrings& utf8, unsigned codePage);

// The bytes of the TextHeader (with run, seven strings). When every string is empty and no code
// page is recorded the result is empty: the built file then has no TextHeader and textHeaderOffset
// 0, which the extractor reads as four empty strings too. Throws when a string is over its limit
// (in bytes: the texts must be in the code page already), holds a NUL, or the whole is too long.
// The code page's mark is left out when the texts leave no room for it.
Bytes makeTextHeader(const TextHeaderStrings& text);

// The code page recorded in a TextHeader's second string, or 0.
unsigned recordedCodePage(const std::string& secondString);
