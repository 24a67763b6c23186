#include "builder/pack/compress.h"

#include "builder/input/recompress.h"
#include "format/zip_records.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>
#include <zopfli/deflate.h>
#include <zopfli/util.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace {

constexpr int levelFast = 6, levelNormal = 12;

// Compressed data of up to this size stays in memory; more goes to a spill file.
constexpr size_t keptInMemory = 1024;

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

// zopfli's coding of data[start, end), with the bytes before start as its
// window; the last part ends the stream.
BitStream zopfliPart(ByteView data, size_t start, size_t end, bool last, int iterations) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = iterations;
    options.blocksplittingmax = 0; // as many blocks as pay for themselves
    unsigned char bit = 0, *out = nullptr;
    size_t size = 0;
    ZopfliDeflatePart(&options, 2, last, data.data(), start, end, &bit, &out, &size);
    BitStream coded{Bytes(out, out + size), size * 8 - (bit ? 8 - bit : 0)};
    std::free(out);
    return coded;
}

// Part `part` of data, coded as it stands in the whole.
BitStream zopfliPart(ByteView data, size_t part) {
    size_t start = part * zopfliPartSize, end = std::min(data.size(), start + zopfliPartSize);
    return zopfliPart(data, start, end, end == data.size(), zopfliIterations(data.size()));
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

// What compressEntries does with an entry.
enum class Job {
    None,     // an encrypted entry of an input ZIP: it cannot be decoded without its password
    Compress, // read or decode it and deflate it (again)
    Check,    // decode it once, to check it, and keep its data as it is
};

Job jobOf(const ArchiveEntry& e, bool keepCompressed) {
    if (!e.sourcePath.empty()) return Job::Compress;
    if (e.bitFlags & entryFlagEncrypted) return Job::None;
    if (needsRecompressing(e) || (e.method == methodDeflated && !keepCompressed))
        return Job::Compress;
    return Job::Check;
}

[[noreturn]] void readError(const std::string& path) {
    throw BuildError("cannot read " + path + ": " + std::strerror(errno));
}

// The entry's content handed to sink in pieces: read from its file, which
// must still have the size it had, or decoded (and checked) from its input
// ZIP. Sets the CRC of a file.
void feedContent(ArchiveEntry& e, const PieceSink& sink) {
    if (e.sourcePath.empty()) {
        decodeEntry(e, sink);
        return;
    }
    int fd = open(e.sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) readError(e.sourcePath);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    Bytes piece(size_t(std::min<uint64_t>(pieceSize, uint64_t(e.uncompressedSize) + 1)));
    uint64_t total = 0;
    uint32_t crc = 0;
    for (;;) {
        ssize_t n = read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readError(e.sourcePath);
        if (n == 0) break;
        total += uint64_t(n);
        if (total > e.uncompressedSize) break;
        crc = uint32_t(libdeflate_crc32(crc, piece.data(), size_t(n)));
        sink(ByteView(piece).first(size_t(n)));
    }
    if (total != e.uncompressedSize)
        throw BuildError("the file " + e.sourcePath + " changed its size while it was read");
    e.crc32 = crc;
}

// The whole content of an entry that is not streamed: at most streamAbove bytes.
Bytes readContent(ArchiveEntry& e) {
    Bytes content;
    content.reserve(e.uncompressedSize);
    feedContent(e,
                [&](ByteView piece) { content.insert(content.end(), piece.begin(), piece.end()); });
    return content;
}

// Where an entry's finished data goes: tiny data stays in memory, the rest
// to the shared spill file.
void placeData(ArchiveEntry& e, Bytes data, const std::shared_ptr<SpillFile>& spill) {
    if (data.size() <= keptInMemory) {
        e.data = std::move(data);
        e.spilled = {};
    } else {
        e.spilled = spillBytes(spill, data);
        e.data = Bytes();
    }
}

// Gives the entry its data, the smallest of: deflated, stored, and the
// deflated data it came with from an input ZIP (which then stays where it is).
void settle(ArchiveEntry& e, Bytes& content, Bytes deflated,
            const std::shared_ptr<SpillFile>& spill) {
    uint64_t original = dataSize(e);
    bool keepOriginal = e.method == methodDeflated && e.sourcePath.empty() &&
                        original <= deflated.size() && original < content.size();
    if (keepOriginal) {
        if (!e.spilled.file) placeData(e, std::move(e.data), spill);
    } else if (!content.empty() && deflated.size() < content.size()) {
        e.method = methodDeflated;
        placeData(e, std::move(deflated), spill);
    } else {
        e.method = methodStored;
        placeData(e, std::move(content), spill);
    }
    e.bitFlags = 0;
    content = Bytes();
    e.sourcePath.clear();
}

// A DEFLATE stream written to a spill file as it is made.
struct StreamOut {
    SpilledData spilled;
    BitStream pending; // zopfli's bits not yet written: less than a byte after each part
};

// libdeflate's stream of one chunk, made joinable when more chunks follow:
// the last block's BFINAL bit cleared and an empty stored block after it, so
// that the next chunk starts on a byte. zlib's inflate, stopping at every
// block boundary, tells where the last block starts and where the stream
// ends; it also proves the stream whole.
Bytes joinableDeflate(ByteView chunk, int level, bool last) {
    Bytes coded = libdeflateBytes(chunk, level);
    if (last) return coded;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw BuildError("out of memory for zlib");
    Bytes scratch(64 << 10);
    z.next_in = coded.data();
    z.avail_in = uInt(coded.size());
    uint64_t lastHeader = 0, endBit = 0; // bit offsets in coded
    int result = Z_OK;
    while (result == Z_OK && endBit == 0) {
        z.next_out = scratch.data();
        z.avail_out = uInt(scratch.size());
        result = inflate(&z, Z_BLOCK);
        // At a block boundary: after a block that was not the last, where the
        // next one starts; after the last one, where the stream ends.
        if (result == Z_OK && (z.data_type & 128)) {
            uint64_t at = uint64_t(z.total_in) * 8 - uint64_t(z.data_type & 7);
            if (z.data_type & 64)
                endBit = at;
            else
                lastHeader = at;
        }
    }
    inflateEnd(&z);
    if (endBit == 0) throw BuildError("the compressor's output does not decode");
    coded.resize((endBit + 7) / 8);
    if (endBit % 8) coded.back() &= uint8_t((1u << (endBit % 8)) - 1);
    coded[lastHeader / 8] &= uint8_t(~(1u << (lastHeader % 8)));
    // An empty stored block: BFINAL 0 and type 00 in three zero bits, zeros
    // to the byte, then LEN 0 and NLEN 0xFFFF.
    if (endBit % 8 == 0 || endBit % 8 > 5) coded.push_back(0);
    coded.insert(coded.end(), {0x00, 0x00, 0xFF, 0xFF});
    return coded;
}

// libdeflate over chunks of the content, one after the other, each on its
// own (a chunk loses only the window into the one before).
void libdeflateStream(ArchiveEntry& e, int level, uint64_t chunkSize, StreamOut& out,
                      std::atomic<uint64_t>& bytesDone) {
    Bytes held;
    feedContent(e, [&](ByteView piece) {
        held.insert(held.end(), piece.begin(), piece.end());
        while (held.size() > chunkSize) {
            appendToSpill(out.spilled,
                          joinableDeflate(ByteView(held).first(size_t(chunkSize)), level, false));
            held.erase(held.begin(), held.begin() + long(chunkSize));
        }
        bytesDone += piece.size();
    });
    if (e.uncompressedSize > 0) appendToSpill(out.spilled, joinableDeflate(held, level, true));
}

// zopfli's parts one after the other, each coded once the bytes after it
// show that it is not the last, with the 32 KiB before it as its window: the
// same stream as zopfli over the whole content.
void zopfliStream(ArchiveEntry& e, StreamOut& out, std::atomic<uint64_t>& bytesDone) {
    Bytes held; // the window, then the part being gathered
    size_t window = 0;
    int iterations = zopfliIterations(e.uncompressedSize);
    auto code = [&](size_t end, bool last) {
        appendBits(out.pending, zopfliPart(held, window, end, last, iterations));
        size_t whole = out.pending.bits / 8;
        appendToSpill(out.spilled, ByteView(out.pending.bytes).first(whole));
        out.pending.bytes.erase(out.pending.bytes.begin(), out.pending.bytes.begin() + long(whole));
        out.pending.bits -= whole * 8;
        size_t keep = std::min<size_t>(end, ZOPFLI_WINDOW_SIZE);
        held.erase(held.begin(), held.begin() + long(end - keep));
        window = keep;
    };
    feedContent(e, [&](ByteView piece) {
        held.insert(held.end(), piece.begin(), piece.end());
        while (held.size() - window > zopfliPartSize)
            code(window + zopfliPartSize, false);
        bytesDone += piece.size();
    });
    if (e.uncompressedSize > 0) code(held.size(), true);
    appendToSpill(out.spilled, out.pending.bytes);
}

// A big entry, never held whole: deflated as a stream into a spill file of
// its own, or stored (read again into it) when that is not smaller; a
// deflated entry of an input ZIP keeps its own data when that is smaller still.
void compressStream(ArchiveEntry& e, const CompressOptions& options,
                    std::atomic<uint64_t>& bytesDone) {
    StreamOut out{{makeSpillFile(options.spillFolder), 0, 0}, {}};
    if (options.effort == Effort::Best)
        zopfliStream(e, out, bytesDone);
    else
        libdeflateStream(e, options.effort == Effort::Fast ? levelFast : levelNormal,
                         std::clamp<uint64_t>(options.streamAbove, 64 << 10, 16 << 20), out,
                         bytesDone);
    if (e.sourcePath.empty() && e.method == methodDeflated && dataSize(e) <= out.spilled.size &&
        dataSize(e) < e.uncompressedSize) {
        e.bitFlags = 0;
        return; // its own data is the smallest
    }
    if (out.spilled.size < e.uncompressedSize) {
        e.method = methodDeflated;
    } else {
        SpilledData stored{makeSpillFile(options.spillFolder), 0, 0};
        feedContent(e, [&](ByteView piece) { appendToSpill(stored, piece); });
        out.spilled = stored;
        e.method = methodStored;
    }
    e.spilled = out.spilled;
    e.data = Bytes();
    e.bitFlags = 0;
    e.sourcePath.clear();
}

// One entry's work in compressEntries: one task for most entries; for one
// under --best that is held whole but has several of zopfli's parts, a task
// for each part and one for libdeflate.
struct EntryWork {
    size_t entry = 0;
    Job job = Job::None;
    bool streamed = false;
    std::once_flag read;
    Bytes content;
    std::vector<BitStream> parts; // zopfli's, when the entry is split into tasks
    Bytes normal;                 // libdeflate's form, when split
    std::atomic<size_t> tasksLeft{0};
};

struct Task {
    EntryWork* work;
    size_t part;    // a zopfli part when the entry is split
    uint64_t bytes; // of the entry's content, for the progress (a streamed entry counts its own)
};

constexpr size_t libdeflateTask = SIZE_MAX;

// The --best choice: zopfli's parts joined, or libdeflate's form when that is
// smaller.
Bytes smallerOf(const std::vector<BitStream>& parts, Bytes normal) {
    Bytes best = joinParts(parts);
    return best.size() < normal.size() ? best : normal;
}

} // namespace

bool keptAsItIs(const ArchiveEntry& e, bool keepCompressed) {
    return jobOf(e, keepCompressed) != Job::Compress;
}

Bytes deflateBytes(ByteView data, Effort effort) {
    if (effort == Effort::Fast) return libdeflateBytes(data, levelFast);
    Bytes normal = libdeflateBytes(data, levelNormal);
    if (effort == Effort::Normal) return normal;
    std::vector<BitStream> parts;
    for (size_t part = 0; part < zopfliParts(data.size()); part++)
        parts.push_back(zopfliPart(data, part));
    return smallerOf(parts, std::move(normal));
}

void compressEntries(std::vector<ArchiveEntry>& entries, const CompressOptions& options,
                     const std::function<void(const CompressProgress&)>& progress) {
    Effort effort = options.effort;
    std::vector<size_t> order;
    CompressProgress total{0, 0, 0, 0};
    for (size_t i = 0; i < entries.size(); i++)
        if (jobOf(entries[i], options.keepCompressed) != Job::None) {
            order.push_back(i);
            total.bytesTotal += entries[i].uncompressedSize;
        }
    total.filesTotal = order.size();
    if (order.empty()) return;
    // The largest first, so that one big file does not start last.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return entries[a].uncompressedSize > entries[b].uncompressedSize;
    });
    std::shared_ptr<SpillFile> spill = makeSpillFile(options.spillFolder);
    std::vector<EntryWork> works(order.size());
    std::vector<Task> tasks;
    for (size_t k = 0; k < order.size(); k++) {
        EntryWork& w = works[k];
        w.entry = order[k];
        w.job = jobOf(entries[w.entry], options.keepCompressed);
        uint32_t size = entries[w.entry].uncompressedSize;
        w.streamed = w.job == Job::Compress && size > options.streamAbove;
        if (w.streamed) {
            tasks.push_back({&w, 0, 0});
        } else if (w.job == Job::Compress && effort == Effort::Best && zopfliParts(size) > 1) {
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

    std::atomic<uint64_t> bytesDone{0};
    // A task reads its entry's content if no task of that entry has yet; the
    // last task of an entry to end settles it.
    auto runTask = [&](const Task& t) {
        EntryWork& w = *t.work;
        ArchiveEntry& e = entries[w.entry];
        if (w.job == Job::Check) {
            decodeEntry(e, [](ByteView) {});
            if (!e.spilled.file) placeData(e, std::move(e.data), spill);
            return true;
        }
        if (w.streamed) {
            compressStream(e, options, bytesDone);
            return true;
        }
        std::call_once(w.read, [&] { w.content = readContent(e); });
        if (w.parts.empty()) {
            Bytes deflated = w.content.empty() ? Bytes() : deflateBytes(w.content, effort);
            settle(e, w.content, std::move(deflated), spill);
            return true;
        }
        if (t.part == libdeflateTask)
            w.normal = libdeflateBytes(w.content, levelNormal);
        else
            w.parts[t.part] = zopfliPart(w.content, t.part);
        if (--w.tasksLeft > 0) return false;
        Bytes chosen = smallerOf(w.parts, std::move(w.normal));
        w.parts = {};
        settle(e, w.content, std::move(chosen), spill);
        return true;
    };

    std::atomic<size_t> next{0};
    std::atomic<size_t> filesDone{0};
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
    unsigned count = std::max(1u, std::min<unsigned>(options.threads, unsigned(tasks.size())));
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
