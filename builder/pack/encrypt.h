// Traditional ZIP encryption of the entries' data, with the stub's own cipher:
// a 12-byte header of random bytes from the system's random source whose last
// byte is the check byte the extractor tests, then the data. This encryption
// is weak: it keeps casual readers out and no more.
#pragma once

#include "builder/common/archive_entry.h"

#include <string>
#include <vector>

// The longest password the stub's prompt takes.
constexpr size_t maxPasswordLength = 254;

// Encrypts every file entry (folders carry no data) with password, which is
// already in the stub's code page. Throws when an entry is encrypted already.
// Spilled data is encrypted piece by piece into a spill file in spillFolder
// (the temporary folder when empty).
void encryptEntries(std::vector<ArchiveEntry>& entries, const std::string& password,
                    const std::string& spillFolder = "");

// Decrypts data (header and all) with password; false when the check byte
// differs. Used by --test.
bool decryptEntry(const ArchiveEntry& entry, const std::string& password, Bytes& plain);
