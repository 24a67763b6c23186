#include "builder/file_input.h"

#include "builder/names.h"
#include "format/zip_records.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

constexpr uint16_t madeByUnix = 3 << 8 | 20;
constexpr uint32_t dosAttributeFolder = 0x10;
constexpr uint32_t modeFile = 0100644, modeExecutable = 0100755, modeFolder = 040755;

struct Found {
    fs::path path;    // on disk
    std::string name; // relative, '/' separators, UTF-8; folders end in '/'
    bool folder;
};

// Adds the files below root (recursively) with names relative to root.
void walkFolder(const fs::path& root, std::vector<Found>& found,
                const std::function<void(const std::string&)>& warn) {
    std::error_code ec;
    auto options = fs::directory_options::none;
    for (auto it = fs::recursive_directory_iterator(root, options, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().lexically_relative(root).generic_string();
        if (entry.is_symlink(ec) && entry.is_directory(ec)) {
            if (warn) warn("not following the link to a folder " + entry.path().string());
            it.disable_recursion_pending();
            continue;
        }
        if (entry.is_directory(ec)) {
            if (fs::is_empty(entry.path(), ec)) found.push_back({entry.path(), name + "/", true});
        } else if (entry.is_regular_file(ec)) {
            found.push_back({entry.path(), name, false});
        } else if (warn) {
            warn("skipping " + entry.path().string() + ": neither a file nor a folder");
        }
    }
    if (ec) throw BuildError("cannot read the folder " + root.string() + ": " + ec.message());
}

} // namespace

void toDosTime(time_t t, bool local, uint16_t* dosTime, uint16_t* dosDate, bool* clamped) {
    struct tm tm {};
    bool ok = local ? localtime_r(&t, &tm) != nullptr : gmtime_r(&t, &tm) != nullptr;
    int year = ok ? tm.tm_year + 1900 : 1980;
    *clamped = !ok || year < 1980 || year > 2107;
    if (!ok || year < 1980) tm = {0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};
    if (ok && year > 2107) tm = {58, 59, 23, 31, 11, 207, 0, 0, 0, 0, nullptr};
    *dosTime = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    *dosDate = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

std::vector<ArchiveEntry> collectFiles(const std::vector<std::string>& paths,
                                       const FileInputOptions& options) {
    std::vector<Found> found;
    for (const std::string& given : paths) {
        fs::path path(given);
        std::error_code ec;
        fs::file_status status = fs::status(path, ec);
        if (ec || !fs::exists(status))
            throw BuildError("cannot open " + given + ": no such file or folder");
        if (fs::is_directory(status)) {
            walkFolder(path, found, options.warn);
        } else if (fs::is_regular_file(status)) {
            found.push_back({path, path.filename().string(), false});
        } else {
            throw BuildError(given + " is neither a file nor a folder");
        }
    }
    std::map<std::string, ArchiveEntry> byName; // sorted by the stored name's bytes
    for (const Found& f : found) {
        ArchiveEntry e;
        e.shownName = f.name;
        e.name =
            storedEntryName(f.name, options.codePage, "the name of " + f.path.string(), e.utf8Name);
        checkEntryName(e.name, f.path.string());
        struct stat st {};
        if (stat(f.path.c_str(), &st) != 0)
            throw BuildError("cannot read " + f.path.string() + ": " + std::strerror(errno));
        if (!f.folder && uint64_t(st.st_size) > UINT32_MAX - 1)
            throw BuildError("the file " + f.path.string() +
                             " is 4 GiB or larger, which needs ZIP64; the extractor does not "
                             "read it");
        bool clamped = false;
        if (options.sourceDateEpoch)
            toDosTime(*options.sourceDateEpoch, false, &e.modTime, &e.modDate, &clamped);
        else
            toDosTime(st.st_mtime, true, &e.modTime, &e.modDate, &clamped);
        if (clamped && options.warn)
            options.warn("the time of " + f.path.string() +
                         " lies outside the DOS range 1980-2107; it is stored as the nearest "
                         "DOS time");
        e.versionMadeBy = madeByUnix;
        uint32_t mode = f.folder ? modeFolder : (st.st_mode & 0111) ? modeExecutable : modeFile;
        e.externalAttributes = mode << 16 | (f.folder ? dosAttributeFolder : 0);
        e.method = methodStored;
        if (!f.folder) {
            e.sourcePath = f.path.string();
            e.uncompressedSize = uint32_t(st.st_size);
        }
        if (byName.count(e.name))
            throw BuildError("two inputs give the entry name \"" + f.name + "\" (" +
                             byName[e.name].sourcePath + " and " + f.path.string() + ")");
        byName.emplace(e.name, std::move(e));
    }
    std::vector<ArchiveEntry> entries;
    for (auto& [name, e] : byName)
        entries.push_back(std::move(e));
    return entries;
}
