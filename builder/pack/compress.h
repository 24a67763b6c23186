// Compressing the entries read from disk, or decoded from an input ZIP:
// libdeflate at level 12 by default, level 6 for --fast, and for --best the
// smaller of zopfli's and libdeflate's output. An entry whose deflated form is
// not smaller is stored. Entries are compressed in parallel, and under --best
// so are the parts zopfli cuts a big entry into; the result never depends on
// the number of threads.
//
// Memory stays bounded whatever the input: an entry of more than streamAbove
// bytes is never held whole. It is read (or decoded) in pieces and deflated
// as it comes, into a spill file of its own: by libdeflate in chunks of
// streamAbove bytes (at most 16 MiB) joined into one stream, or under --best
// by zopfli part after part, which gives the very stream zopfli gives in one
// pass. The compressed data of every other entry goes to a shared spill file
// unless it is tiny.
#pragma once

#include "builder/common/archive_entry.h"

#include <functional>
#include <vector>

enum class Effort { Fast, Normal, Best };

struct CompressOptions {
    Effort effort = Effort::Normal;
    unsigned threads = 1;
    // Deflated entries of an input ZIP kept as they are (they are still
    // checked), rather than deflated again when that is smaller.
    bool keepCompressed = false;
    // Where compressed data waits for the output; the temporary folder when empty.
    std::string spillFolder;
    // Entries larger than this are compressed as a stream.
    uint64_t streamAbove = 16 << 20;
};

struct CompressProgress {
    size_t filesDone, filesTotal;
    uint64_t bytesDone, bytesTotal;
};

// Gives every entry its final data. Reads and compresses every entry that
// still has a sourcePath; decodes every stored or deflated entry of an input
// ZIP once, which checks its data against its sizes and CRC, and deflates
// the deflated ones again, keeping whichever form is smallest; decodes and
// deflates every entry that needsRecompressing. Encrypted entries are kept
// as they are. Sets method, crc32 and data (or spilled) and clears
// sourcePath. progress (if given) is called from this thread now and then
// while the work goes on, and once at the end.
void compressEntries(std::vector<ArchiveEntry>& entries, const CompressOptions& options,
                     const std::function<void(const CompressProgress&)>& progress);

// Whether compressEntries keeps the entry's data as it is: an encrypted or
// stored entry of an input ZIP, or a deflated one under keepCompressed.
bool keptAsItIs(const ArchiveEntry& e, bool keepCompressed);

// The raw DEFLATE form of data at this effort (the smallest the effort finds).
Bytes deflateBytes(ByteView data, Effort effort);
