// A corpus of real data for the decoder's round trips and its benchmark:
// text (sources of this repository, the system's licence texts), machine code,
// incompressible bytes and long runs; and the two producers of raw DEFLATE
// streams both use.
#pragma once

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace inflate_test {

// A raw DEFLATE stream of data by zlib, or nothing when zlib fails.
inline std::vector<uint8_t> zlibRaw(const std::vector<uint8_t>& data, int level,
                                    int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int status = deflate(&z, Z_FINISH);
    out.resize(status == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

// A raw DEFLATE stream of data by libdeflate, or nothing when it fails.
inline std::vector<uint8_t> libdeflateRaw(const std::vector<uint8_t>& data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (!c) return {};
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, data.size()));
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

struct CorpusItem {
    std::string name;
    std::vector<uint8_t> data;
};

inline std::vector<uint8_t> readFilePrefix(const std::filesystem::path& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data(limit);
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(limit));
    data.resize(size_t(in.gcount()));
    return data;
}

// The regular files below a folder, in no particular order; build folders,
// dist/ and hidden folders are passed over: build output and the repository's
// own store are not part of the sources, and leaving them out keeps a corpus
// the same in every checkout.
inline std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) continue;
        std::string name = it->path().filename().string();
        if (it->is_directory() &&
            (name.rfind("build", 0) == 0 || name == "dist" || name[0] == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files.push_back(it->path());
    }
    return files;
}

// Files below a folder (as filesBelow finds them) with one of the extensions,
// or any, concatenated in name order up to limit bytes.
inline std::vector<uint8_t> concatenatedFiles(const std::filesystem::path& folder,
                                              const std::vector<std::string>& extensions,
                                              size_t limit) {
    std::vector<std::filesystem::path> files;
    for (auto& path : filesBelow(folder)) {
        std::string ext = path.extension().string();
        if (extensions.empty() ||
            std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
            files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> out;
    for (auto& f : files) {
        if (out.size() >= limit) break;
        auto part = readFilePrefix(f, limit - out.size());
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// text, licences, binary, random, runs; each at most `limit` bytes.
inline std::vector<CorpusItem> makeCorpus(const std::string& sourceDir, size_t limit) {
    std::vector<CorpusItem> corpus;
    corpus.push_back(
        {"sources", concatenatedFiles(sourceDir, {".cpp", ".h", ".md", ".cmake"}, limit)});
    corpus.push_back({"licences", concatenatedFiles("/usr/share/common-licenses", {}, limit)});
    corpus.push_back({"binary", readFilePrefix("/usr/bin/cmake", limit)});
    std::mt19937 rng(20261212);
    std::vector<uint8_t> random(limit);
    for (auto& b : random)
        b = uint8_t(rng());
    corpus.push_back({"random", random});
    std::vector<uint8_t> runs;
    while (runs.size() < limit) {
        size_t n = 1 + rng() % 3000;
        uint8_t value = uint8_t(rng() % 4);
        for (size_t i = 0; i < n && runs.size() < limit; i++)
            runs.push_back(rng() % 64 ? value : uint8_t(rng()));
    }
    corpus.push_back({"runs", runs});
    std::vector<CorpusItem> kept;
    for (auto& item : corpus)
        if (!item.data.empty()) kept.push_back(std::move(item));
    return kept;
}

} // namespace inflate_test
