// Decoder throughput: the same raw DEFLATE streams (made by zlib and by
// libdeflate, both at level 6) decoded by our decoder, by zlib and by
// libdeflate, over a corpus of text, machine code, incompressible data and
// long runs, and over small files one stream each (where the set-up of
// streams and blocks counts).
//
//   inflate_bench <source dir> [name] [passes] [corpus]
//
// With corpus ("sources", "small", ...) only that corpus is decoded: one pass
// over one corpus under callgrind gives each decoder's instructions on it.
// name (default "decode") starts the RATIO lines: the host's decoder prints
// decode_vs_zlib; the same program linked with the decoder as the stub
// compiles it (stub_decode_bench) prints stub_decode_vs_zlib.
//
// How it is measured, so that two runs on a busy machine agree: CPU time of
// this thread, never wall time; the decoders take turns, each pass timing
// every decoder once over every stream (the first to go changing from pass to
// pass), and the figures are medians over the passes: MB/s of output per
// decoder and stream, and the ratios of each pass's times, whose median is
// the RATIO line. zlib and libdeflate get each stream whole in memory. Ours
// gets it as its user does: the host's decoder in memory mode, as the builder
// uses it; the stub's as the stub feeds it during a run (extract/streams.cpp),
// in pieces of streamBufferSize bytes read into an input buffer (a piece's
// unread rest moved ahead of the next), its window handed on in pieces of the
// same size (whole ones from where they lie, the rest through an output
// buffer), over one state kept from stream to stream, as a run keeps it.
#include "codec/inflate.h"
#include "codec/memory.h"
#include "base/sizes.h"
#include "bench/cpu_time.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"
#include "tests/unit/inflate_corpus.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

using Bytes = std::vector<uint8_t>;

namespace {

// Passes over everything, each decoder timed once per stream in each; one
// pass (for counting instructions under callgrind) decodes each stream once.
unsigned passes = 11;

using bench::cpuSeconds;
using bench::median;

Bytes window(inflateWindowAlloc);

#if defined(TOLVEX_STUB_GEARS)
// The stub's feeding: the run's state (first, so the callbacks reach the
// record), its input and output buffers, and the target the "file" writes go to.
struct StubFeed {
    InflateState inflate;
    const uint8_t* sourceNext;
    const uint8_t* sourceEnd;
    uint8_t* targetNext;
    uint8_t* targetEnd;
    uint32_t outputCount;
    bool overrun;
    uint8_t input[streamBufferAlloc];
    uint8_t output[streamBufferAlloc];
};
StubFeed feed;

// As refillInput and nextInputByte: a piece read into the input buffer, its
// first byte handed over now.
int nextPiece(InflateState* state, uint16_t* cell) {
    StubFeed* f = reinterpret_cast<StubFeed*>(state);
    size_t left = size_t(f->sourceEnd - f->sourceNext);
    if (left == 0) return 0;
    size_t got = left < streamBufferSize ? left : streamBufferSize;
    std::memcpy(f->input, f->sourceNext, got);
    f->sourceNext += got;
    f->inflate.inputNext = f->input + 1;
    f->inflate.inputAvail = int32_t(got) - 1;
    *cell = f->input[0];
    return 8;
}

// As moreInput of the entry streams: the view's rest moved to the input
// buffer's start, a piece the smaller by it read behind it.
uint32_t morePiece(InflateState* state) {
    StubFeed* f = reinterpret_cast<StubFeed*>(state);
    size_t left = size_t(f->sourceEnd - f->sourceNext);
    if (left == 0) return 0;
    uint32_t keep = uint32_t(f->inflate.inputAvail);
    std::memmove(f->input, f->inflate.inputNext, keep);
    size_t got = std::min<size_t>(left, streamBufferSize - keep);
    std::memcpy(f->input + keep, f->sourceNext, got);
    f->sourceNext += got;
    f->inflate.inputNext = f->input;
    f->inflate.inputAvail = int32_t(keep + got);
    return uint32_t(got);
}

void writePiece(StubFeed* f, const uint8_t* bytes) {
    if (f->outputCount > size_t(f->targetEnd - f->targetNext)) {
        f->overrun = true;
    } else {
        std::memcpy(f->targetNext, bytes, f->outputCount);
        f->targetNext += f->outputCount;
    }
    f->outputCount = 0;
}

// As flushWindow: whole pieces of the window written from where they lie, the
// rest through the output buffer, a full buffer written.
void flushPieces(InflateState* state, uint32_t n) {
    StubFeed* f = reinterpret_cast<StubFeed*>(state);
    const uint8_t* from = state->window;
    while (n > 0) {
        if (f->outputCount == 0 && n >= streamBufferSize) {
            f->outputCount = streamBufferSize;
            writePiece(f, from);
            n -= streamBufferSize;
            from += streamBufferSize;
            continue;
        }
        uint32_t room = streamBufferSize - f->outputCount;
        uint32_t chunk = n < room ? n : room;
        std::memcpy(f->output + f->outputCount, from, chunk);
        f->outputCount += chunk;
        if (f->outputCount == streamBufferSize) writePiece(f, f->output);
        n -= chunk;
        from += chunk;
    }
}

const InflateStreams pieceStreams = {nextPiece, flushPieces, morePiece};

bool decodeOurs(const Bytes& stream, Bytes& out) {
    feed.inflate.window = window.data();
    feed.inflate.streams = &pieceStreams;
    feed.inflate.inputAvail = 0;
    feed.sourceNext = stream.data();
    feed.sourceEnd = stream.data() + stream.size();
    feed.targetNext = out.data();
    feed.targetEnd = out.data() + out.size();
    feed.outputCount = 0;
    feed.overrun = false;
    int result = decodeDeflate(&feed.inflate);
    if (feed.outputCount) writePiece(&feed, feed.output);
    return result == 0 && !feed.overrun && feed.targetNext == feed.targetEnd;
}

void endOurs() {
    releaseInflateTables(&feed.inflate);
}
#else
bool decodeOurs(const Bytes& stream, Bytes& out) {
    MemoryDecode decode;
    decode.inflate.window = window.data();
    int result = decodeBlob(&decode, stream.data(), uint32_t(stream.size()), out.data(),
                            uint32_t(out.size()));
    return result == 0 && size_t(decode.outputNext - out.data()) == out.size();
}

void endOurs() {}
#endif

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
};
const Decoder decoders[3] = {
    {"ours", decodeOurs}, {"zlib", decodeZlib}, {"libdeflate", decodeLibdeflate}};

// One set of streams to time: each decoder decodes every stream `repeat`
// times per timing; seconds[k][pass] is decoder k's CPU time in that pass.
struct Job {
    std::string corpus;
    std::string stream;
    std::vector<Bytes> inputs;
    std::vector<Bytes> expected;
    unsigned repeat = 1;
    double outputBytes = 0; // per timing
    std::vector<double> seconds[3];
};

bool timeJob(Job& job, unsigned decoder) {
    std::vector<Bytes> out;
    for (const Bytes& e : job.expected)
        out.emplace_back(e.size());
    bool good = true;
    double start = cpuSeconds();
    for (unsigned r = 0; r < job.repeat; r++)
        for (size_t i = 0; i < job.inputs.size(); i++)
            good &= decoders[decoder].decode(job.inputs[i], out[i]);
    job.seconds[decoder].push_back(cpuSeconds() - start);
    for (size_t i = 0; i < out.size(); i++)
        good &= out[i] == job.expected[i];
    if (!good)
        std::printf("MISMATCH %s %s %s\n", decoders[decoder].name, job.corpus.c_str(),
                    job.stream.c_str());
    return good;
}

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

// The median over the passes of the ratio of decoder b's time to decoder a's
// on the jobs given: above 1 when a is faster.
double medianRatio(const std::vector<Job*>& jobs, unsigned a, unsigned b) {
    std::vector<double> ratios;
    for (unsigned p = 0; p < passes; p++) {
        double ta = 0, tb = 0;
        for (const Job* job : jobs) {
            ta += job->seconds[a][p];
            tb += job->seconds[b][p];
        }
        ratios.push_back(tb / ta);
    }
    return median(ratios);
}

} // namespace

int main(int argc, char** argv) {
    const std::string sourceDir = argc > 1 ? argv[1] : ".";
    const std::string name = argc > 2 ? argv[2] : "decode";
    if (argc > 3) passes = unsigned(std::max(1, std::atoi(argv[3])));
    const double outputPerTiming = passes > 1 ? 8e6 : 1;
    const std::string only = argc > 4 ? argv[4] : "";
    inflateInit2(&zlibStream, -15);
    libdeflateDecoder = libdeflate_alloc_decompressor();

    // About 8 MB of output per decoder, stream and pass.
    std::vector<Job> jobs;
    for (const auto& item : inflate_test::makeCorpus(sourceDir, 4u << 20)) {
        if (!only.empty() && item.name != only) continue;
        for (int producer = 0; producer < 2; producer++) {
            Job job;
            job.corpus = item.name;
            job.stream = producer ? "libdeflate-6" : "zlib-6";
            job.inputs.push_back(producer ? inflate_test::libdeflateRaw(item.data, 6)
                                          : inflate_test::zlibRaw(item.data, 6));
            job.expected.push_back(item.data);
            job.repeat = unsigned(outputPerTiming / double(item.data.size())) + 1;
            job.outputBytes = double(item.data.size()) * job.repeat;
            jobs.push_back(std::move(job));
        }
    }
    const size_t corpusJobs = jobs.size();
    // Small files: every stream once per timing, about 8 MB of output.
    Job small;
    small.corpus = "small";
    small.stream = "zlib-6 files";
    if (only.empty() || only == "small")
        for (const auto& item :
             smallFiles({sourceDir, "/usr/share/common-licenses", "/usr/share/doc"})) {
            small.inputs.push_back(inflate_test::zlibRaw(item.data, 6));
            small.expected.push_back(item.data);
            small.outputBytes += double(item.data.size());
        }
    small.repeat = small.outputBytes > 0 ? unsigned(outputPerTiming / small.outputBytes) + 1 : 1;
    small.outputBytes *= small.repeat;
    jobs.push_back(std::move(small));

    bool allGood = true;
    for (unsigned p = 0; p < passes; p++)
        for (Job& job : jobs)
            for (unsigned turn = 0; turn < 3; turn++)
                allGood &= timeJob(job, (turn + p) % 3);
    endOurs();

    std::printf("%-10s %-16s %9s %9s", "corpus", "stream", "in", "out");
    for (const Decoder& d : decoders)
        std::printf(" %12s", d.name);
    std::printf("   (MB/s of output, median of %u passes)\n", passes);
    for (const Job& job : jobs) {
        size_t in = 0, out = 0;
        for (size_t i = 0; i < job.inputs.size(); i++) {
            in += job.inputs[i].size();
            out += job.expected[i].size();
        }
        std::printf("%-10s %-16s %9zu %9zu", job.corpus.c_str(), job.stream.c_str(), in, out);
        for (unsigned k = 0; k < 3; k++)
            std::printf(" %12.1f", job.outputBytes / median(job.seconds[k]) / 1e6);
        std::printf("\n");
    }
    std::vector<Job*> corpus, smallOnly;
    for (size_t j = 0; j < jobs.size(); j++)
        (j < corpusJobs ? corpus : smallOnly).push_back(&jobs[j]);

    const char* label = name.c_str();
    std::printf("RATIO %s_vs_zlib %.3f\n", label, medianRatio(corpus, 0, 1));
    std::printf("RATIO %s_vs_libdeflate %.3f\n", label, medianRatio(corpus, 0, 2));
    std::printf("RATIO %s_small_vs_zlib %.3f\n", label, medianRatio(smallOnly, 0, 1));
    std::printf("RATIO %s_small_vs_libdeflate %.3f\n", label, medianRatio(smallOnly, 0, 2));
    libdeflate_free_decompressor(libdeflateDecoder);
    inflateEnd(&zlibStream);
    return allGood ? 0 : 1;
}
