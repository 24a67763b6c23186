#include "builder/compress.h"

#include "builder/recompress.h"
#include "builder/self_extractor.h"
#include "format/zip_records.h"

#include <libdeflate.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace {

constexpr int levelFast = 6, levelNormal = 12;

Bytes libdeflateBytes(ByteView data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (!c) throw BuildError("out of memory for the compressor");
    Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
    size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    out.resize(n);
    return out;
}

// zopfli's passes over a file of this size: its default 15 for a file of
// 1 MiB or more, and for a smaller one as many more as make up the work of
// 1 MiB (at most 100), where further passes still find bytes to save.
int zopfliIterations(size_t size) {
    constexpr size_t fullWork = 15 << 20, most = 100, fewest = 15;
    return int(std::clamp(fullWork / std::max<size_t>(size, 1), fewest, most));
}

Bytes zopfliBytes(ByteView data) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = zopfliIterations(data.size());
    options.blocksplittingmax = 0; // as many blocks as pay for themselves
    unsigned char* out = nullptr;
    size_t size = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, data.data(), data.size(), &out, &size);
    Bytes result(out, out + size);
    std::free(out);
    return result;
}

bool hasWork(const ArchiveEntry& e) {
    return !e.sourcePath.empty() || needsRecompressing(e);
}

void compressOne(ArchiveEntry& e, Effort effort) {
    Bytes content;
    if (e.sourcePath.empty()) {
        content = decodeEntry(e); // checked against its size and CRC
        e.bitFlags = 0;
    } else {
        content = readFileBytes(e.sourcePath);
        if (content.size() != e.uncompressedSize)
            throw BuildError("the file " + e.sourcePath + " changed its size while it was read");
        e.crc32 = uint32_t(libdeflate_crc32(0, content.data(), content.size()));
    }
    Bytes deflated = content.empty() ? Bytes() : deflateBytes(content, effort);
    if (!content.empty() && deflated.size() < content.size()) {
        e.method = methodDeflated;
        e.data = std::move(deflated);
    } else {
        e.method = methodStored;
        e.data = std::move(content);
    }
    e.sourcePath.clear();
}

} // namespace

Bytes deflateBytes(ByteView data, Effort effort) {
    if (effort == Effort::Fast) return libdeflateBytes(data, levelFast);
    Bytes normal = libdeflateBytes(data, levelNormal);
    if (effort == Effort::Normal) return normal;
    Bytes best = zopfliBytes(data);
    return best.size() < normal.size() ? best : normal;
}

void compressEntries(std::vector<ArchiveEntry>& entries, Effort effort, unsigned threads,
                     const std::function<void(const CompressProgress&)>& progress) {
    std::vector<size_t> work;
    CompressProgress total{0, 0, 0, 0};
    for (size_t i = 0; i < entries.size(); i++)
        if (hasWork(entries[i])) {
            work.push_back(i);
            total.bytesTotal += entries[i].uncompressedSize;
        }
    total.filesTotal = work.size();
    if (work.empty()) return;
    // The largest first, so that one big file does not start last.
    std::stable_sort(work.begin(), work.end(), [&](size_t a, size_t b) {
        return entries[a].uncompressedSize > entries[b].uncompressedSize;
    });

    std::atomic<size_t> next{0};
    std::atomic<size_t> filesDone{0};
    std::atomic<uint64_t> bytesDone{0};
    std::mutex lock;
    std::condition_variable finished;
    std::exception_ptr failure;
    unsigned running = 0;
    auto worker = [&] {
        for (;;) {
            size_t k = next++;
            if (k >= work.size()) break;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (failure) break;
            }
            try {
                compressOne(entries[work[k]], effort);
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                if (!failure) failure = std::current_exception();
                break;
            }
            bytesDone += entries[work[k]].uncompressedSize;
            filesDone++;
        }
        std::lock_guard<std::mutex> guard(lock);
        running--;
        finished.notify_all();
    };
    unsigned count = std::max(1u, std::min<unsigned>(threads, unsigned(work.size())));
    std::vector<std::thread> pool;
    running = count;
    for (unsigned t = 0; t < count; t++)
        pool.emplace_back(worker);
    {
        std::unique_lock<std::mutex> guard(lock);
        while (running > 0) {
            finished.wait_for(guard, std::chrono::milliseconds(200));
            if (progress && running > 0) {
                guard.unlock();
                progress({filesDone, total.filesTotal, bytesDone, total.bytesTotal});
                guard.lock();
            }
        }
    }
    for (std::thread& t : pool)
        t.join();
    if (failure) std::rethrow_exception(failure);
    if (progress) progress({filesDone, total.filesTotal, bytesDone, total.bytesTotal});
}
