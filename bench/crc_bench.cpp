// CRC-32 throughput: ours (codec/crc32.cpp, as the program linked with it
// compiles it) against zlib's crc32 on the same 64 MiB of bytes.
//
//   crc_bench [name]
//
// name (default "crc") starts the RATIO line, name_vs_zlib: zlib's time over
// ours, above 1 when ours is faster. Measured as inflate_bench measures: CPU
// time of this thread, the two taking turns (the first to go changing from
// pass to pass), MB/s as the median over the passes, the RATIO the median of
// each pass's ratio. Both take the buffer in pieces of streamBufferSize bytes,
// as a run feeds the CRC its output.
#include "codec/crc32.h"
#include "base/sizes.h"
#include "bench/cpu_time.h"

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr unsigned passes = 11;
constexpr size_t bufferSize = size_t(64) << 20;

using bench::cpuSeconds;
using bench::median;

uint32_t ours(const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t at = 0; at < data.size(); at += streamBufferSize)
        crc = crcAccumulate(crc, data.data() + at, streamBufferSize);
    return ~crc;
}

uint32_t zlibs(const std::vector<uint8_t>& data) {
    uLong crc = 0;
    for (size_t at = 0; at < data.size(); at += streamBufferSize)
        crc = crc32(crc, data.data() + at, streamBufferSize);
    return uint32_t(crc);
}

} // namespace

int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "crc";
    buildCrcTable();
    std::vector<uint8_t> data(bufferSize);
    uint32_t seed = 20270103;
    for (uint8_t& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 23);
    }
    uint32_t (*const crcs[2])(const std::vector<uint8_t>&) = {ours, zlibs};
    std::vector<double> seconds[2];
    uint32_t results[2] = {};
    bool good = true;
    for (unsigned p = 0; p < passes; p++)
        for (unsigned turn = 0; turn < 2; turn++) {
            unsigned k = (turn + p) % 2;
            double start = cpuSeconds();
            results[k] = crcs[k](data);
            seconds[k].push_back(cpuSeconds() - start);
        }
    good = results[0] == results[1];
    std::vector<double> ratios;
    for (unsigned p = 0; p < passes; p++)
        ratios.push_back(seconds[1][p] / seconds[0][p]);
    std::printf("%s: ours %.0f MB/s, zlib %.0f MB/s (median of %u passes over %zu MiB)\n",
                name.c_str(), double(bufferSize) / median(seconds[0]) / 1e6,
                double(bufferSize) / median(seconds[1]) / 1e6, passes, bufferSize >> 20);
    std::printf("RATIO %s_vs_zlib %.3f\n", name.c_str(), median(ratios));
    if (!good) std::printf("MISMATCH %s %08x, zlib %08x\n", name.c_str(), results[0], results[1]);
    return good ? 0 : 1;
}
