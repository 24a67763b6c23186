// Data that does not stay in memory: a big entry's compressed data goes to an
// unnamed temporary file while the other entries are made, and is copied from
// there into the built file in pieces.
#pragma once

#include "builder/common/bytes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The pieces in which big data is read, decoded, compressed and written.
constexpr size_t pieceSize = 1 << 20;

// Takes one piece of data as it comes; the view lasts until the call returns.
using PieceSink = std::function<void(ByteView)>;

// A temporary file removed from its folder as soon as it is made, so that it
// goes away with its descriptor, whatever ends the program. Entries' data is
// placed in it at offsets handed out under the lock, and written there by
// whichever thread has it.
struct SpillFile {
    int fd = -1;
    uint64_t size = 0; // offsets handed out so far
    std::mutex lock;
    SpillFile() = default;
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    ~SpillFile();
};

// One entry's data in a spill file; none when file is null.
struct SpilledData {
    std::shared_ptr<SpillFile> file;
    uint64_t at = 0, size = 0;
};

// An empty spill file in folder, or in the temporary folder ($TMPDIR, else
// /tmp) when folder is empty.
std::shared_ptr<SpillFile> makeSpillFile(const std::string& folder);

// Places piece in the spill file after everything placed so far.
SpilledData spillBytes(const std::shared_ptr<SpillFile>& file, ByteView piece);

// Adds piece to the end of data, which must be the last placed in its file
// (a file that one entry's data fills alone, written as it is made).
void appendToSpill(SpilledData& data, ByteView piece);

// The spilled bytes, in pieces of at most pieceSize.
void readSpill(const SpilledData& data, const PieceSink& sink);
