/*
 * Whole-file reading and writing through binary streams, with the folders above a file made before
 * it is written. Opening for output truncates, so nothing of a longer earlier file remains.
 */
#include "tests/support/bytes_on_disk.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

static void makeParentFolders(const fs::path& path) {
    fs::path parent = path.parent_path();
    // A bare file name has an empty parent path, and then there is no folder to make.
    if (!parent.empty()) fs::create_directories(parent);
}

void writeBytes(const fs::path& path, std::span<const uint8_t> bytes) {
    makeParentFolders(path);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeText(const fs::path& path, const std::string& text) {
    makeParentFolders(path);
    std::ofstream(path, std::ios::binary) << text;
}
