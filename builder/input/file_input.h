// Folders and files on disk as archive entries: names relative to each folder
// given (a file given by itself keeps its own name), '/' separators, a folder
// entry for every empty folder, DOS times from the files' modification times.
#pragma once

#include "builder/common/archive_entry.h"
#include "builder/input/exclude.h"

#include <ctime>
#include <functional>
#include <optional>
#include <vector>

struct FileInputOptions {
    unsigned codePage = 1252; // of the names, or utf8Names (names.h)
    // SOURCE_DATE_EPOCH: every entry gets this time (as UTC) instead of its own.
    std::optional<time_t> sourceDateEpoch;
    std::function<void(const std::string&)> warn; // a warning for the user
    std::function<void(const std::string&)> note; // what --verbose tells; may be empty
    Exclusions exclusions;
    // A symbolic link that leads out of the folder it lies in is refused
    // unless followLinks; links inside it are followed.
    bool followLinks = false;
    std::string output; // the file being built, never packed into itself
};

// The entries of every path in order of their stored names; data is still to
// be read (sourcePath) and compressed. Throws naming the file and the reason,
// and when no file is left to pack.
std::vector<ArchiveEntry> collectFiles(const std::vector<std::string>& paths,
                                       const FileInputOptions& options);

// A time as a DOS date and time, seconds rounded down to even; times outside
// 1980-01-01 .. 2107-12-31 23:59:58 are clamped to that range (clamped is set).
// local chooses the local time zone, else UTC.
void toDosTime(time_t t, bool local, uint16_t* dosTime, uint16_t* dosDate, bool* clamped);
