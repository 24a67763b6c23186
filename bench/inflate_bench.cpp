// Decoder throughput: the same raw DEFLATE streams (made by zlib and by
// libdeflate, both at level 6) decoded by our decoder in memory mode, by zlib
// and by libdeflate, over a corpus of text, machine code, incompressible data
// and long runs, and over small files one stream each (where the set-up of
// streams and blocks counts). Prints MB/s of output per decoder and stream,
// then the overall ratios, and those of the small files.
//
//   inflate_bench <source dir> [name]
//
// name (default "decode") starts the RATIO lines: the host's decoder prints
// decode_vs_zlib; the same program linked with the decoder as the stub
// compiles it (stub_decode_bench) prints stub_decode_vs_zlib.
#include "codec/inflate.h"
#include "codec/memory.h"
#include "base/sizes.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"
#include "tests/unit/inflate_corpus.h"

#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

Bytes window(inflateWindowAlloc);

bool decodeOurs(const Bytes& stream, Bytes& out) {
    MemoryDecode decode;
    decode.inflate.window = window.data();
    int result = decodeBlob(&decode, stream.data(), uint32_t(stream.size()), out.data(),
                            uint32_t(out.size()));
    return result == 0 && size_t(decode.outputNext - out.data()) == out.size();
}

z_stream zlibStream;

bool decodeZlib(const Bytes& stream, Bytes& out) {
    inflateReset(&zlibStream);
    zlibStream.next_in = const_cast<uint8_t*>(stream.data());
    zlibStream.avail_in = uInt(stream.size());
    zlibStream.next_out = out.data();
    zlibStream.avail_out = uInt(out.size());
    return inflate(&zlibStream, Z_FINISH) == Z_STREAM_END && zlibStream.avail_out == 0;
}

libdeflate_decompressor* libdeflateDecoder;

bool decodeLibdeflate(const Bytes& stream, Bytes& out) {
    size_t produced = 0;
    return libdeflate_deflate_decompress(libdeflateDecoder, stream.data(), stream.size(),
                                         out.data(), out.size(), &produced) == LIBDEFLATE_SUCCESS &&
           produced == out.size();
}

struct Decoder {
    const char* name;
    bool (*decode)(const Bytes&, Bytes&);
    double bytes = 0;
    double seconds = 0;
};

// Files of at most smallFileLimit bytes below the folders, one item each.
constexpr size_t smallFileLimit = 16 * 1024;

std::vector<inflate_test::CorpusItem> smallFiles(const std::vector<std::string>& folders) {
    namespace fs = std::filesystem;
    std::vector<fs::path> paths;
    for (const auto& folder : folders)
        for (auto& path : inflate_test::filesBelow(folder))
            if (fs::file_size(path) > 0 && fs::file_size(path) <= smallFileLimit)
                paths.push_back(path);
    std::sort(paths.begin(), paths.end());
    std::vector<inflate_test::CorpusItem> items;
    for (const auto& path : paths)
        items.push_back({path.string(), inflate_test::readFilePrefix(path, smallFileLimit)});
    return items;
}

} // namespace

int main(int argc, char** argv) {
    const std::string sourceDir = argc > 1 ? argv[1] : ".";
    const std::string name = argc > 2 ? argv[2] : "decode";
    inflateInit2(&zlibStream, -15);
    libdeflateDecoder = libdeflate_alloc_decompressor();
    Decoder decoders[] = {
        {"ours", decodeOurs}, {"zlib", decodeZlib}, {"libdeflate", decodeLibdeflate}};

    const auto corpus = inflate_test::makeCorpus(sourceDir, 4u << 20);
    std::printf("%-10s %-16s %9s %9s", "corpus", "stream", "in", "out");
    for (auto& d : decoders)
        std::printf(" %12s", d.name);
    std::printf("   (MB/s of output)\n");
    bool allGood = true;
    for (const auto& item : corpus) {
        struct Stream {
            const char* name;
            Bytes bytes;
        } streams[] = {{"zlib-6", inflate_test::zlibRaw(item.data, 6)},
                       {"libdeflate-6", inflate_test::libdeflateRaw(item.data, 6)}};
        for (const auto& s : streams) {
            Bytes out(item.data.size());
            // About 96 MB of output per decoder and stream, in rounds that
            // alternate between the decoders.
            const unsigned rounds = 8;
            const unsigned perRound = unsigned(96e6 / rounds / double(item.data.size())) + 1;
            double seconds[3] = {};
            for (unsigned round = 0; round < rounds; round++)
                for (unsigned k = 0; k < 3; k++) {
                    std::fill(out.begin(), out.end(), 0);
                    auto start = Clock::now();
                    bool good = true;
                    for (unsigned i = 0; i < perRound; i++)
                        good &= decoders[k].decode(s.bytes, out);
                    seconds[k] += std::chrono::duration<double>(Clock::now() - start).count();
                    if (!good || out != item.data) {
                        std::printf("MISMATCH %s %s %s\n", decoders[k].name, item.name.c_str(),
                                    s.name);
                        allGood = false;
                    }
                }
            std::printf("%-10s %-16s %9zu %9zu", item.name.c_str(), s.name, s.bytes.size(),
                        item.data.size());
            for (unsigned k = 0; k < 3; k++) {
                double bytes = double(item.data.size()) * rounds * perRound;
                decoders[k].bytes += bytes;
                decoders[k].seconds += seconds[k];
                std::printf(" %12.1f", bytes / seconds[k] / 1e6);
            }
            std::printf("\n");
        }
    }
    std::printf("%-37s", "overall");
    for (auto& d : decoders)
        std::printf(" %12.1f", d.bytes / d.seconds / 1e6);
    std::printf("\n");
    const double ours = decoders[0].bytes / decoders[0].seconds;
    const double zlibRate = decoders[1].bytes / decoders[1].seconds;
    const double libdeflateRate = decoders[2].bytes / decoders[2].seconds;

    // Small files: every stream decoded once per round, rounds alternating
    // between the decoders, about 48 MB of output per decoder.
    const auto small = smallFiles({sourceDir, "/usr/share/common-licenses", "/usr/share/doc"});
    std::vector<Bytes> smallStreams, smallOut;
    double smallBytes = 0;
    for (const auto& item : small) {
        smallStreams.push_back(inflate_test::zlibRaw(item.data, 6));
        smallOut.emplace_back(item.data.size());
        smallBytes += double(item.data.size());
    }
    double smallSeconds[3] = {};
    const unsigned smallRounds = smallBytes > 0 ? unsigned(48e6 / smallBytes) + 1 : 0;
    for (unsigned round = 0; round < smallRounds; round++)
        for (unsigned k = 0; k < 3; k++) {
            auto start = Clock::now();
            bool good = true;
            for (size_t i = 0; i < small.size(); i++)
                good &= decoders[k].decode(smallStreams[i], smallOut[i]);
            smallSeconds[k] += std::chrono::duration<double>(Clock::now() - start).count();
            if (!good) {
                std::printf("MISMATCH %s small files\n", decoders[k].name);
                allGood = false;
            }
        }
    for (size_t i = 0; i < small.size(); i++)
        if (smallOut[i] != small[i].data) {
            std::printf("MISMATCH small file %s\n", small[i].name.c_str());
            allGood = false;
        }
    std::printf("%-10s %-16s %9zu %9.0f", "small", "zlib-6 files", small.size(), smallBytes);
    for (unsigned k = 0; k < 3; k++)
        std::printf(" %12.1f", smallBytes * smallRounds / smallSeconds[k] / 1e6);
    std::printf("\n");

    const char* label = name.c_str();
    std::printf("RATIO %s_vs_zlib %.3f\n", label, ours / zlibRate);
    std::printf("RATIO %s_vs_libdeflate %.3f\n", label, ours / libdeflateRate);
    std::printf("RATIO %s_small_vs_zlib %.3f\n", label, smallSeconds[1] / smallSeconds[0]);
    std::printf("RATIO %s_small_vs_libdeflate %.3f\n", label, smallSeconds[2] / smallSeconds[0]);
    libdeflate_free_decompressor(libdeflateDecoder);
    inflateEnd(&zlibStream);
    return allGood ? 0 : 1;
}
