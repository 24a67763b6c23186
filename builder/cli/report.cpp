#include "builder/cli/report.h"

#include "builder/input/names.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

std::string mebibytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(bytes) / (1 << 20));
    return text;
}

std::string durationText(double seconds) {
    char text[32];
    unsigned long whole = (unsigned long)(seconds + 0.5);
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%lu:%02lu", whole / 60, whole % 60);
    return text;
}

} // namespace

void warn(const std::string& text) {
    std::fprintf(stderr, "tolvex-build: warning: %s\n", text.c_str());
}

void note(const std::string& text) {
    std::fprintf(stderr, "tolvex-build: %s\n", text.c_str());
}

bool chatty(bool quiet) {
    return !quiet && isatty(STDERR_FILENO);
}

std::function<void(const CompressProgress&)> progressLine() {
    auto started = std::chrono::steady_clock::now();
    return [started](const CompressProgress& p) {
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        double rate = seconds > 0 ? double(p.bytesDone) / seconds : 0;
        int percent = p.bytesTotal ? int(p.bytesDone * 100 / p.bytesTotal) : 100;
        std::string left =
            rate > 0 ? ", " + durationText(double(p.bytesTotal - p.bytesDone) / rate) + " left"
                     : "";
        std::fprintf(stderr, "\r\033[K%3d%%, %zu/%zu files, %s of %s MiB, %s MiB/s%s", percent,
                     p.filesDone, p.filesTotal, mebibytes(p.bytesDone).c_str(),
                     mebibytes(p.bytesTotal).c_str(), mebibytes(uint64_t(rate)).c_str(),
                     left.c_str());
    };
}

void clearProgress() {
    std::fprintf(stderr, "\r\033[K");
}

std::string messageText(const std::string& message) {
    std::string out;
    size_t at = 0;
    for (size_t end; (end = message.find('\n', at)) != std::string::npos; at = end + 1)
        out += printable(message.substr(at, end - at)) + "\n";
    return out + printable(message.substr(at));
}
