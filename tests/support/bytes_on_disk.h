// Files of the tests as bytes and text: read whole, written whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The whole file; empty when it cannot be read.
Bytes readBytes(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);

// Writes the file anew, making the folders above it first.
void writeBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);
inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    writeBytes(path, std::span<const uint8_t>(bytes));
}
void writeText(const std::filesystem::path& path, const std::string& text);
