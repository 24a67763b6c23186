/*
 * Reads a whole file into memory in pieces of at most 64 KiB until read reports the end, so a
 * pipe, which has no size to go by, is taken in full too. Closing can change errno, so the
 * failure's own value is put back before ioError.
 */
#include "builder/input/read_file.h"

#include "builder/input/names.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Bytes readFileBytes(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ioError("open", path);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        ioError("read", path);
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        throw BuildError(printable(path) + " is a folder; a file is wanted here");
    }
    Bytes bytes;
    // The size only reserves room; the loop below decides the length.
    if (S_ISREG(st.st_mode)) bytes.reserve(size_t(st.st_size));
    uint8_t piece[1 << 16];
    for (;;) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            errno = error;
            ioError("read", path);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), piece, piece + n);
    }
    close(fd);
    return bytes;
}
