#include "builder/output/replace.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary output being written, for the signal handler to remove: the
// handler may only use what is safe in it, so the path waits in a fixed
// buffer and a flag says whether it is there.
char pendingTemporary[4096];
volatile sig_atomic_t temporaryPending = 0;
// A temporary folder the same way: its descriptor, and the names noted in
// it, each ended by a zero.
char pendingFolder[4096];
int pendingFolderFd = -1;
char pendingNames[1 << 20];
volatile sig_atomic_t pendingNamesEnd = 0;
volatile sig_atomic_t folderPending = 0;

extern "C" void removeTemporaryAndStop(int signalNumber) {
    if (temporaryPending) unlink(pendingTemporary);
    if (folderPending) {
        for (sig_atomic_t end = pendingNamesEnd; end > 0;) {
            sig_atomic_t start = end - 1;
            while (start > 0 && pendingNames[start - 1] != 0)
                start--;
            if (unlinkat(pendingFolderFd, pendingNames + start, 0) != 0)
                unlinkat(pendingFolderFd, pendingNames + start, AT_REMOVEDIR);
            end = start;
        }
        rmdir(pendingFolder);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// From now on an interrupt, a kill or a closed terminal removes what is
// pending before the program ends as the signal says. A signal that was
// ignored (under nohup, say) stays ignored.
void catchStoppingSignals() {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        sigaction(signalNumber, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = removeTemporaryAndStop;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

// Until forgetTemporary, a signal that stops the program removes temp.
void removeOnSignal(const std::string& temp) {
    temporaryPending = 0;
    if (temp.size() >= sizeof pendingTemporary) return;
    std::memcpy(pendingTemporary, temp.c_str(), temp.size() + 1);
    temporaryPending = 1;
    catchStoppingSignals();
}

void forgetTemporary() {
    temporaryPending = 0;
}

// The mode a new file gets under the umask (as 0666 would), with the execute
// bit for whoever may read it: a self-extractor is a program.
mode_t programMode() {
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = 0666 & ~mask;
    return mode | (mode & 0444) >> 2;
}

// The stopping signals held back until the handler knows what to remove:
// none comes between making a temporary and noting it.
sigset_t holdStoppingSignals() {
    sigset_t stopping, before;
    sigemptyset(&stopping);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopping, signalNumber);
    pthread_sigmask(SIG_BLOCK, &stopping, &before);
    return before;
}

} // namespace

bool makeTemporaryFolder(std::string& pattern) {
    sigset_t before = holdStoppingSignals();
    bool made = mkdtemp(pattern.data()) != nullptr;
    int error = errno;
    folderPending = 0;
    pendingNamesEnd = 0;
    if (pendingFolderFd >= 0) close(pendingFolderFd);
    pendingFolderFd = made ? open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (pendingFolderFd >= 0 && pattern.size() < sizeof pendingFolder) {
        std::memcpy(pendingFolder, pattern.c_str(), pattern.size() + 1);
        folderPending = 1;
        catchStoppingSignals();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return made;
}

void noteInTemporaryFolder(const std::string& name) {
    size_t end = size_t(pendingNamesEnd);
    if (name.empty() || end + name.size() + 1 > sizeof pendingNames) return;
    std::memcpy(pendingNames + end, name.c_str(), name.size() + 1);
    pendingNamesEnd = sig_atomic_t(end + name.size() + 1);
}

void forgetTemporaryFolder() {
    folderPending = 0;
    pendingNamesEnd = 0;
    if (pendingFolderFd >= 0) close(pendingFolderFd);
    pendingFolderFd = -1;
}

void writeFileReplacing(const std::string& path,
                        const std::function<void(const PieceSink&)>& produce,
                        const std::function<void(int fd)>& finish) {
    std::string temp = path + ".tmp-XXXXXX";
    sigset_t before = holdStoppingSignals();
    int fd = mkstemp(temp.data());
    if (fd >= 0) removeOnSignal(temp);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) ioError("create a temporary file for", path);
    std::string failure; // the first failing step, with its reason
    auto step = [&](bool ok, const char* what) {
        if (!ok && failure.empty())
            failure = std::string(what) + " " + path + ": " + std::strerror(errno);
    };
    auto sink = [&](ByteView bytes) {
        for (size_t done = 0; failure.empty() && done < bytes.size();) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            step(n > 0, "cannot write");
            done += n > 0 ? size_t(n) : 0;
        }
        if (!failure.empty()) throw BuildError(failure);
    };
    try {
        produce(sink);
        if (finish) finish(fd);
    } catch (...) {
        close(fd);
        std::remove(temp.c_str());
        forgetTemporary();
        throw;
    }
    if (failure.empty()) step(fchmod(fd, programMode()) == 0 && fsync(fd) == 0, "cannot write");
    step(close(fd) == 0, "cannot write");
    if (failure.empty()) step(std::rename(temp.c_str(), path.c_str()) == 0, "cannot create");
    if (!failure.empty()) std::remove(temp.c_str());
    forgetTemporary();
    if (!failure.empty()) throw BuildError(failure);
}

void writeFileReplacing(const std::string& path, ByteView bytes) {
    writeFileReplacing(path, [&](const PieceSink& sink) { sink(bytes); });
}
