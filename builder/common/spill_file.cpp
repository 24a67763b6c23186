#include "builder/common/spill_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

[[noreturn]] void spillError(const std::string& what) {
    throw BuildError("cannot " + what + " a temporary file: " + std::strerror(errno));
}

void writeAt(int fd, ByteView piece, uint64_t at) {
    for (size_t done = 0; done < piece.size();) {
        ssize_t n = pwrite(fd, piece.data() + done, piece.size() - done, off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) spillError("write");
        done += size_t(n);
    }
}

} // namespace

SpillFile::~SpillFile() {
    if (fd >= 0) close(fd);
}

std::shared_ptr<SpillFile> makeSpillFile(const std::string& folder) {
    std::string where = folder;
    if (where.empty()) {
        const char* temp = std::getenv("TMPDIR");
        where = temp && *temp ? temp : "/tmp";
    }
    std::string path = where + "/.tolvex-build-XXXXXX";
    auto file = std::make_shared<SpillFile>();
    file->fd = mkstemp(path.data());
    if (file->fd < 0) spillError("create");
    unlink(path.c_str());
    return file;
}

SpilledData spillBytes(const std::shared_ptr<SpillFile>& file, ByteView piece) {
    SpilledData data{file, 0, piece.size()};
    {
        std::lock_guard<std::mutex> guard(file->lock);
        data.at = file->size;
        file->size += piece.size();
    }
    writeAt(file->fd, piece, data.at);
    return data;
}

void appendToSpill(SpilledData& data, ByteView piece) {
    writeAt(data.file->fd, piece, data.at + data.size);
    data.size += piece.size();
    std::lock_guard<std::mutex> guard(data.file->lock);
    data.file->size = std::max(data.file->size, data.at + data.size);
}

void readSpill(const SpilledData& data, const PieceSink& sink) {
    Bytes piece(size_t(std::min<uint64_t>(data.size, pieceSize)));
    for (uint64_t done = 0; done < data.size;) {
        size_t want = size_t(std::min<uint64_t>(piece.size(), data.size - done));
        ssize_t n = pread(data.file->fd, piece.data(), want, off_t(data.at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) spillError("read");
        sink(ByteView(piece).first(size_t(n)));
        done += uint64_t(n);
    }
}
