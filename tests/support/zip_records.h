// Finding the records of a ZIP archive in its bytes, by format/'s names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Offsets of the local headers of an archive whose local headers carry their
// sizes, in order, found by walking the records from the front (a data
// descriptor after an entry whose flag says so is stepped over).
std::vector<size_t> localHeaders(std::span<const uint8_t> zip);

// The name of the entry whose local header is at local, and where its data
// starts (after the name and the extra field).
std::string localNameAt(std::span<const uint8_t> zip, size_t local);
size_t localDataAt(std::span<const uint8_t> zip, size_t local);

// Every central directory header, found by its signature anywhere.
std::vector<size_t> centralHeaders(std::span<const uint8_t> zip);

// The last end of central directory record, found by its signature from the
// back, or -1.
long endRecordAt(std::span<const uint8_t> zip);

// The largest uncompressed size any local header signature in the bytes declares.
uint32_t largestDeclaredSize(std::span<const uint8_t> bytes);
