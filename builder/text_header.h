// The TextHeader: five NUL-terminated strings in front of the archive.
#pragma once

#include "builder/build_error.h"

#include <string>

struct TextHeaderStrings {
    std::string folder;   // string 1: default target folder
    std::string question; // string 3: start-up question
    std::string caption;  // string 4: custom caption (used under flag 0x10)
    std::string info;     // string 5: information text
};

// The bytes of the TextHeader, string 2 written empty. When every string is
// empty the result is empty: the built file then has no TextHeader and
// textHeaderOffset 0, which the extractor reads as four empty strings too.
// Throws when a string is over its limit, holds a NUL, or the whole is too long.
Bytes makeTextHeader(const TextHeaderStrings& text);
