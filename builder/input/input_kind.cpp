/*
 * Tells an archive to be repacked from a plain file by its extension, or else by an "MZ" start
 * together with a ZIP end record near its end.
 */
#include "builder/input/input_kind.h"

#include "builder/input/zip_archive.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

bool looksLikeArchive(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension)
        c = char(std::tolower(uint8_t(c)));
    if (extension == ".zip") return true;
    std::ifstream in(path, std::ios::binary);
    char start[2] = {};
    if (!in.read(start, 2) || start[0] != 'M' || start[1] != 'Z') return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // A ZIP comment has at most 0xFFFF bytes, so the end record must begin within this tail.
    std::streamoff tail = std::min<std::streamoff>(size, 0xFFFF + endRecordSize);
    Bytes bytes(size_t(std::max<std::streamoff>(tail, 0)));
    in.seekg(size - tail);
    in.read(reinterpret_cast<char*>(bytes.data()), tail);
    return in && findEndRecord(bytes) >= 0;
}
