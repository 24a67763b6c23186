#include "builder/compress.h"

#include "builder/recompress.h"
#include "builder/self_extractor.h"
#include "format/zip_records.h"

#include <libdeflate.h>
#include <zopfli/deflate.h>
#include <zopfli/util.h>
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

// zopfli codes a big input in parts of a fixed size, one after the other into
// one bit stream, each part with the bytes before it as its window. No part
// depends on another's output, so each can be coded into a stream of its own,
// on any thread, and the streams' bits joined: the same bytes as one pass.
constexpr size_t zopfliPartSize = ZOPFLI_MASTER_BLOCK_SIZE;

size_t zopfliParts(size_t size) {
    return std::max<size_t>(1, (size + zopfliPartSize - 1) / zopfliPartSize);
}

struct BitStream {
    Bytes bytes; // the bits from the lowest of the first byte up; unused bits are 0
    size_t bits = 0;
};

// zopfli's coding of part `part` of data; the last part ends the stream.
BitStream zopfliPart(ByteView data, size_t part) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = zopfliIterations(data.size());
    options.blocksplittingmax = 0; // as many blocks as pay for themselves
    size_t start = part * zopfliPartSize, end = std::min(data.size(), start + zopfliPartSize);
    unsigned char bit = 0, *out = nullptr;
    size_t size = 0;
    ZopfliDeflatePart(&options, 2, end == data.size(), data.data(), start, end, &bit, &out, &size);
    BitStream coded{Bytes(out, out + size), size * 8 - (bit ? 8 - bit : 0)};
    std::free(out);
    return coded;
}

void appendBits(BitStream& to, const BitStream& from) {
    unsigned shift = unsigned(to.bits % 8);
    if (shift == 0) {
        to.bytes.insert(to.bytes.end(), from.bytes.begin(), from.bytes.end());
    } else {
        for (uint8_t b : from.bytes) {
            to.bytes.back() = uint8_t(to.bytes.back() | b << shift);
            to.bytes.push_back(uint8_t(b >> (8 - shift)));
        }
    }
    to.bits += from.bits;
    to.bytes.resize((to.bits + 7) / 8);
}

Bytes joinParts(const std::vector<BitStream>& parts) {
    BitStream all;
    for (const BitStream& part : parts)
        appendBits(all, part);
    return std::move(all.bytes);
}

bool hasWork(const ArchiveEntry& e) {
    return !e.sourcePath.empty() || needsRecompressing(e);
}

// The entry's content, read from its file or decoded from its input ZIP;
// sets its CRC for a file.
Bytes readContent(ArchiveEntry& e) {
    if (e.sourcePath.empty()) {
        Bytes content = decodeEntry(e); // checked against its size and CRC
        e.bitFlags = 0;
        return content;
    }
    Bytes content = readFileBytes(e.sourcePath);
    if (content.size() != e.uncompressedSize)
        throw BuildError("the file " + e.sourcePath + " changed its size while it was read");
    e.crc32 = uint32_t(libdeflate_crc32(0, content.data(), content.size()));
    return content;
}

// Gives the entry its data: deflated when that is smaller, else stored.
void settle(ArchiveEntry& e, Bytes& content, Bytes deflated) {
    if (!content.empty() && deflated.size() < content.size()) {
        e.method = methodDeflated;
        e.data = std::move(deflated);
    } else {
        e.method = methodStored;
        e.data = std::move(content);
    }
    content = Bytes();
    e.sourcePath.clear();
}

// One entry's work in compressEntries: one task for most entries; for a big
// one under --best, a task for each of zopfli's parts and one for libdeflate.
struct EntryWork {
    size_t entry = 0;
    std::once_flag read;
    Bytes content;
    std::vector<BitStream> parts; // zopfli's, when the entry is split into tasks
    Bytes normal;                 // libdeflate's form, when split
    std::atomic<size_t> tasksLeft{0};
};

struct Task {
    EntryWork* work;
    size_t part;    // a zopfli part when the entry is split
    uint64_t bytes; // of the entry's content, for the progress
};

constexpr size_t libdeflateTask = SIZE_MAX;

// The --best choice: zopfli's parts joined, or libdeflate's form when that is
// smaller.
Bytes smallerOf(const std::vector<BitStream>& parts, Bytes normal) {
    Bytes best = joinParts(parts);
    return best.size() < normal.size() ? best : normal;
}

} // namespace

Bytes deflateBytes(ByteView data, Effort effort) {
    if (effort == Effort::Fast) return libdeflateBytes(data, levelFast);
    Bytes normal = libdeflateBytes(data, levelNormal);
    if (effort == Effort::Normal) return normal;
    std::vector<BitStream> parts;
    for (size_t part = 0; part < zopfliParts(data.size()); part++)
        parts.push_back(zopfliPart(data, part));
    return smallerOf(parts, std::move(normal));
}

void compressEntries(std::vector<ArchiveEntry>& entries, Effort effort, unsigned threads,
                     const std::function<void(const CompressProgress&)>& progress) {
    std::vector<size_t> order;
    CompressProgress total{0, 0, 0, 0};
    for (size_t i = 0; i < entries.size(); i++)
        if (hasWork(entries[i])) {
            order.push_back(i);
            total.bytesTotal += entries[i].uncompressedSize;
        }
    total.filesTotal = order.size();
    if (order.empty()) return;
    // The largest first, so that one big file does not start last.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return entries[a].uncompressedSize > entries[b].uncompressedSize;
    });
    std::vector<EntryWork> works(order.size());
    std::vector<Task> tasks;
    for (size_t k = 0; k < order.size(); k++) {
        EntryWork& w = works[k];
        w.entry = order[k];
        uint32_t size = entries[w.entry].uncompressedSize;
        if (effort == Effort::Best && zopfliParts(size) > 1) {
            w.parts.resize(zopfliParts(size));
            for (size_t part = 0; part < w.parts.size(); part++)
                tasks.push_back(
                    {&w, part, std::min<uint64_t>(zopfliPartSize, size - part * zopfliPartSize)});
            tasks.push_back({&w, libdeflateTask, 0});
        } else {
            tasks.push_back({&w, 0, size});
        }
        w.tasksLeft = w.parts.size() + 1; // its tasks, libdeflate's included
    }

    // A task reads its entry's content if no task of that entry has yet; the
    // last task of an entry to end settles it.
    auto runTask = [&](const Task& t) {
        EntryWork& w = *t.work;
        ArchiveEntry& e = entries[w.entry];
        std::call_once(w.read, [&] { w.content = readContent(e); });
        if (w.parts.empty()) {
            Bytes deflated = w.content.empty() ? Bytes() : deflateBytes(w.content, effort);
            settle(e, w.content, std::move(deflated));
            return true;
        }
        if (t.part == libdeflateTask)
            w.normal = libdeflateBytes(w.content, levelNormal);
        else
            w.parts[t.part] = zopfliPart(w.content, t.part);
        if (--w.tasksLeft > 0) return false;
        Bytes chosen = smallerOf(w.parts, std::move(w.normal));
        w.parts = {};
        settle(e, w.content, std::move(chosen));
        return true;
    };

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
            if (k >= tasks.size()) break;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (failure) break;
            }
            try {
                if (runTask(tasks[k])) filesDone++;
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                if (!failure) failure = std::current_exception();
                break;
            }
            bytesDone += tasks[k].bytes;
        }
        std::lock_guard<std::mutex> guard(lock);
        running--;
        finished.notify_all();
    };
    unsigned count = std::max(1u, std::min<unsigned>(threads, unsigned(tasks.size())));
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
