// Compressing the entries read from disk, or decoded from an input ZIP:
// libdeflate at level 12 by default, level 6 for --fast, and for --best the
// smaller of zopfli's and libdeflate's output. An entry whose deflated form is
// not smaller is stored. Entries are compressed in parallel, and under --best
// so are the parts zopfli cuts a big entry into; the result never depends on
// the number of threads.
#pragma once

#include "builder/archive_entry.h"

#include <functional>
#include <vector>

enum class Effort { Fast, Normal, Best };

struct CompressProgress {
    size_t filesDone, filesTotal;
    uint64_t bytesDone, bytesTotal;
};

// Reads and compresses every entry that still has a sourcePath, and decodes
// and compresses again every entry that needsRecompressing; sets method,
// crc32 and data and clears sourcePath. progress (if given) is called from
// this thread now and then while the work goes on, and once at the end.
void compressEntries(std::vector<ArchiveEntry>& entries, Effort effort, unsigned threads,
                     const std::function<void(const CompressProgress&)>& progress);

// The raw DEFLATE form of data at this effort (the smallest the effort finds).
Bytes deflateBytes(ByteView data, Effort effort);
