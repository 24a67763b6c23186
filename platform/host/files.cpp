// Files through the 16-bit compatible calls, folder search and creation, and
// the time stamp of an open file.
//
// HFILEs come from our own table and are never 0 or -1, whatever descriptors
// the host hands out (fd 0 is free when a test runs with stdin closed).
#include "host_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host::detail {

namespace {

constexpr HFILE firstHandle = 0x40; // HFILE values are firstHandle + 4 * slot

struct OpenFile {
    int fd = -1;
    bool canRead = false;
    bool canWrite = false;
    std::string streamOf; // a stream's file, whose time every write moves
};

// A write to a stream of a file is a write to the file, as on NTFS: its
// modification time becomes now.
void touchFileOf(const OpenFile& f) {
    if (!f.streamOf.empty()) utimensat(AT_FDCWD, f.streamOf.c_str(), nullptr, 0);
}
std::vector<OpenFile> files;

OpenFile* fileOf(HFILE file) {
    if (file < firstHandle || (file - firstHandle) % 4) return nullptr;
    size_t slot = size_t(file - firstHandle) / 4;
    if (slot >= files.size() || files[slot].fd < 0) return nullptr;
    return &files[slot];
}

HFILE addFile(int fd, bool canRead, bool canWrite) {
    size_t slot = 0;
    while (slot < files.size() && files[slot].fd >= 0)
        slot++;
    if (slot == files.size()) files.emplace_back();
    files[slot] = {fd, canRead, canWrite};
    return HFILE(firstHandle + 4 * int(slot));
}

std::vector<bool> searches; // live FindFirstFileA handles by slot
constexpr uintptr_t firstSearch = 0x5E000;

std::vector<host::Creation> creationLog;

} // namespace

bool forwardingWide = false;

void recordCreation(const char* call, const char* path, bool wide) {
    if (path && (wide || !forwardingWide)) creationLog.push_back({call, path, wide});
}

void resetFiles() {
    for (OpenFile& f : files)
        if (f.fd >= 0) close(f.fd);
    files.clear();
    searches.clear();
    creationLog.clear();
    forwardingWide = false;
}

} // namespace host::detail

using namespace host::detail;

int host::openFiles() {
    int n = 0;
    for (const OpenFile& f : files)
        n += f.fd >= 0;
    return n;
}

const std::vector<host::Creation>& host::creations() {
    return creationLog;
}

int host::openSearches() {
    int n = 0;
    for (bool live : searches)
        n += live;
    return n + liveFolderListings();
}

HFILE WINAPI _lopen(LPCSTR path, int mode) {
    HOST_CALL("_lopen");
    if (failsNow(hostCall_) || !path || pathFails(hostCall_, path)) return HFILE_ERROR;
    Resolved r;
    if (!resolve(path, r) || !r.exists) return HFILE_ERROR;
    struct stat st;
    if (stat(r.host.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return HFILE_ERROR; // a folder is not a file to open
    const int access = mode & 3;
    const int flags = access == OF_WRITE ? O_WRONLY : access == OF_READWRITE ? O_RDWR : O_RDONLY;
    int fd = open(r.host.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return HFILE_ERROR;
    return addFile(fd, access != OF_WRITE, access != OF_READ);
}

HFILE WINAPI _lcreat(LPCSTR path, int attribute) {
    HOST_CALL("_lcreat");
    (void)attribute;
    recordCreation("_lcreat", path, false);
    if (failsNow(hostCall_) || !path || pathFails(hostCall_, path)) return HFILE_ERROR;
    Resolved r;
    if (!resolve(path, r) || r.isRoot || !r.parentDir) return HFILE_ERROR;
    struct stat st;
    if (r.exists && stat(r.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return HFILE_ERROR; // a folder of that name exists
    int fd = open(r.host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return HFILE_ERROR;
    HFILE file = addFile(fd, true, true);
    fileOf(file)->streamOf = r.streamOf;
    touchFileOf(*fileOf(file));
    return file;
}

UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT count) {
    HOST_CALL("_lread");
    const CallSlot::Fault* fault = enterCall(hostCall_);
    OpenFile* f = fileOf(file);
    if (!f || !f->canRead || (fault && fault->limit < 0)) return UINT(HFILE_ERROR);
    if (fault && UINT(fault->limit) < count) count = UINT(fault->limit);
    UINT done = 0;
    while (done < count) {
        ssize_t n = read(f->fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return UINT(HFILE_ERROR);
        if (n == 0) break;
        done += UINT(n);
    }
    return done;
}

UINT WINAPI _lwrite(HFILE file, LPCSTR buffer, UINT count) {
    HOST_CALL("_lwrite");
    const CallSlot::Fault* fault = enterCall(hostCall_);
    OpenFile* f = fileOf(file);
    if (!f || !f->canWrite || (fault && fault->limit < 0)) return UINT(HFILE_ERROR);
    if (count == 0) {
        // A write of no bytes cuts the file at the current position.
        off_t at = lseek(f->fd, 0, SEEK_CUR);
        return at >= 0 && ftruncate(f->fd, at) == 0 ? 0 : UINT(HFILE_ERROR);
    }
    if (fault && UINT(fault->limit) < count) count = UINT(fault->limit);
    UINT done = 0;
    while (done < count) {
        ssize_t n = write(f->fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? done : UINT(HFILE_ERROR);
        done += UINT(n);
    }
    touchFileOf(*f);
    return done;
}

LONG WINAPI _llseek(HFILE file, LONG offset, int origin) {
    HOST_CALL("_llseek");
    OpenFile* f = fileOf(file);
    if (failsNow(hostCall_) || !f || origin < FILE_BEGIN || origin > FILE_END) return HFILE_ERROR;
    const int whence = origin == FILE_BEGIN     ? SEEK_SET
                       : origin == FILE_CURRENT ? SEEK_CUR
                                                : SEEK_END;
    off_t at = lseek(f->fd, off_t(offset), whence);
    if (at < 0 || at > 0x7FFFFFFF) return HFILE_ERROR;
    return LONG(at);
}

HFILE WINAPI _lclose(HFILE file) {
    HOST_CALL("_lclose");
    enterCall(hostCall_);
    OpenFile* f = fileOf(file);
    if (!f) return HFILE_ERROR;
    close(f->fd);
    f->fd = -1;
    return 0;
}

// ---- folders ----

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found) {
    HOST_CALL("FindFirstFileA");
    if (failsNow(hostCall_) || !pattern || !*pattern || pathFails(hostCall_, pattern))
        return INVALID_HANDLE_VALUE;
    // A pattern that ends in a separator names nothing, and a root cannot be
    // searched for itself.
    const char lastChar = pattern[std::strlen(pattern) - 1];
    if (lastChar == '\\' || lastChar == '/') return INVALID_HANDLE_VALUE;
    if (isFolderListing(pattern)) return findInFolder(pattern, found);
    Resolved r;
    if (!resolve(pattern, r) || !r.exists || r.isRoot) return INVALID_HANDLE_VALUE;
    struct stat st;
    if (stat(r.host.c_str(), &st) != 0) return INVALID_HANDLE_VALUE;
    std::memset(found, 0, sizeof *found);
    found->dwFileAttributes =
        S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    found->nFileSizeLow = DWORD(uint64_t(st.st_size));
    found->nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
    std::strncpy(found->cFileName, r.lastName.c_str(), MAX_PATH - 1);
    size_t slot = 0;
    while (slot < searches.size() && searches[slot])
        slot++;
    if (slot == searches.size()) searches.push_back(false);
    searches[slot] = true;
    return HANDLE(firstSearch + 8 * slot);
}

BOOL WINAPI FindClose(HANDLE search) {
    HOST_CALL("FindClose");
    enterCall(hostCall_);
    if (closeFolderListing(search)) return TRUE;
    uintptr_t value = uintptr_t(search);
    if (value < firstSearch || (value - firstSearch) % 8) return FALSE;
    size_t slot = (value - firstSearch) / 8;
    if (slot >= searches.size() || !searches[slot]) return FALSE;
    searches[slot] = false;
    return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
    HOST_CALL("CreateDirectoryA");
    setLastError(ERROR_ACCESS_DENIED);
    recordCreation("CreateDirectoryA", path, false);
    if (failsNow(hostCall_) || !path || pathFails(hostCall_, path)) return FALSE;
    aboutToCreateDirectory(path);
    Resolved r;
    if (!resolve(path, r) || r.isRoot || !r.parentDir) {
        setLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (r.exists) {
        setLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (mkdir(r.host.c_str(), 0755) != 0) return FALSE;
    noteFolderMade(path, security && security->lpSecurityDescriptor);
    return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR path) {
    HOST_CALL("GetFileAttributesA");
    if (failsNow(hostCall_) || !path || !*path || pathFails(hostCall_, path))
        return INVALID_FILE_ATTRIBUTES;
    Resolved r;
    if (!resolve(path, r) || !r.exists) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (stat(r.host.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// ---- the time stamps of an open file ----

BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* created, const FILETIME* accessed,
                        const FILETIME* written) {
    HOST_CALL("SetFileTime");
    (void)created; // host files keep no creation time we could set
    OpenFile* f = fileOf(HFILE(intptr_t(file)));
    if (failsNow(hostCall_) || !f) return FALSE;
    auto toTimespec = [](const FILETIME* t) {
        timespec ts{0, UTIME_OMIT};
        if (t) {
            // 100-ns ticks since 1601-01-01 to seconds and nanoseconds since 1970.
            const int64_t ticks = int64_t((uint64_t(t->dwHighDateTime) << 32) | t->dwLowDateTime);
            const int64_t sinceUnix = ticks - 116444736000000000LL;
            int64_t seconds = sinceUnix / 10000000;
            int64_t rest = sinceUnix % 10000000;
            if (rest < 0) {
                rest += 10000000;
                seconds--;
            }
            ts.tv_sec = time_t(seconds);
            ts.tv_nsec = long(rest * 100);
        }
        return ts;
    };
    const timespec times[2] = {toTimespec(accessed), toTimespec(written)};
    return futimens(f->fd, times) == 0;
}
