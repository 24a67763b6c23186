// Looking into a built self-extractor: its entries (--list), its stub,
// parameter block and texts with the start-up checks (--inspect), and a test
// of every entry with the stub's own decoder (--test). Each writes a report
// to out and returns the exit code: 0 when everything holds, 1 otherwise.
#pragma once

#include "builder/common/bytes.h"

#include <cstdio>
#include <string>

struct InspectOptions {
    unsigned codePage = 1252; // names and texts are shown converted from it
    std::string password;     // for --test of encrypted entries; may be empty
    // What it means when the archive runs off the end of the file (a set's
    // disks put together: which disk is missing); empty: the file is short.
    std::string pastTheEnd;
};

// The code page the builder recorded in a built file's TextHeader, or 0 when
// it recorded none (an older file, texts and names all ASCII, no room left)
// or the file is not a built one.
unsigned codePageOfBuiltFile(ByteView file);

int listSelfExtractor(ByteView file, const InspectOptions& options, FILE* out);
int inspectSelfExtractor(ByteView file, const InspectOptions& options, FILE* out);
int testSelfExtractor(ByteView file, const InspectOptions& options, FILE* out);
