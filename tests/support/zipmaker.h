// Archives made by tests/support/zipmaker.py: Python's zipfile writing what a
// JSON description names (entries, a folder tree, a method, dates, data
// descriptors, ZIP64 fields), edits of an archive at the format's fields, and
// what zipfile reads in an archive. The module's opening comment describes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The shell command that writes the archive(s) description describes.
std::string zipmakerCommand(const std::string& description);

// The shell command that runs the Python code over the archive's bytes, with
// the module's field helpers in scope.
std::string zipEditCommand(const std::string& archive, const std::string& code);

// An entry as Python's zipfile reads it.
struct ListedEntry {
    std::string name; // its bytes as stored
    int method;
    uint16_t flags;
    int date[6]; // year, month, day, hour, minute, second
};

// The entries of the archive as Python's zipfile reads them, in order; empty
// when zipfile cannot read it.
std::vector<ListedEntry> zipfileListing(const std::filesystem::path& archive);

// text as a JSON string; names as a JSON list of strings.
std::string jsonText(const std::string& text);
std::string jsonList(const std::vector<std::string>& names);
