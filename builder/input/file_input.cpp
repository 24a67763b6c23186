/*
 * Turns the given paths into archive entries in two passes, without reading any contents.
 * walkFolder first gathers Found records, applying the exclusions, the rules for symbolic links
 * and the check for the output file. collectFiles then looks up each record on disk and fills in
 * name, time, mode and size, with a map by stored name for order and duplicates. A Walk holds what
 * one recursion shares; its found refers to the single list of collectFiles, so the results of all
 * given paths add up there. Each file's sourcePath is what the later compression reads from.
 */
#include "builder/input/file_input.h"

#include "builder/input/names.h"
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

// One walk over a folder given on the command line.
struct Walk {
    const FileInputOptions& options;
    fs::path root;                 // as given
    fs::path realRoot;             // without links: what "inside" means
    // Used as a stack: each folder is pushed before the recursion into it and popped afterwards,
    // so it holds just the folders now open.
    std::vector<fs::path> way;     // the real folders from the root down, for loops
    std::pair<dev_t, ino_t> built; // the output file, when it exists
    std::string builtPath;         // the output file's real path
    std::vector<Found>& found;
};

std::string shown(const fs::path& path) {
    return printable(path.string());
}

// Compares whole path steps, not characters: /a/bc is not inside /a/b. A folder counts as inside
// itself. Both paths must be free of links for the answer to mean anything.
bool isInside(const fs::path& real, const fs::path& folder) {
    auto mismatch = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
    return mismatch.first == folder.end();
}

// The output file (or its temporary file) found among the inputs.
bool isOutput(const Walk& w, const fs::path& path, const struct stat& st) {
    if (w.builtPath.empty()) return false;
    // Device and inode also recognise the output under another name, such as a hard link.
    if (std::make_pair(st.st_dev, st.st_ino) == w.built) return true;
    std::error_code ec;
    std::string real = fs::weakly_canonical(path, ec).string();
    // The temporary file has an inode of its own, so it is known by its path: the output's path
    // with ".tmp-" and anything after it.
    return !ec && (real == w.builtPath || real.starts_with(w.builtPath + ".tmp-"));
}

void note(const Walk& w, const std::string& text) {
    if (w.options.note) w.options.note(text);
}

// Adds the files below folder (recursively); prefix is folder's name
// relative to the root, empty or ending in '/'. Returns whether anything of
// it was added.
bool walkFolder(Walk& w, const fs::path& folder, const std::string& prefix) {
    std::error_code ec;
    // The names are gathered first, so no folder is still held open while the walk goes deeper.
    std::vector<fs::path> children;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        children.push_back(it->path());
    if (ec)
        throw BuildError("cannot read the folder " + shown(folder) + ": " +
                         std::strerror(ec.value()));
    size_t before = w.found.size();
    for (const fs::path& child : children) {
        std::string name = prefix + child.filename().string();
        // own describes the link itself, status what it leads to. Errors are not checked here; a
        // broken link is caught by canonical below.
        fs::file_status own = fs::symlink_status(child, ec);
        fs::file_status status = fs::status(child, ec);
        bool folderChild = fs::is_directory(status);
        // Comes before the link checks, so that an excluded link raises neither of their errors;
        // both messages offer --exclude as a way out.
        if (isExcluded(w.options.exclusions, name, folderChild)) {
            note(w, "leaving out " + shown(child) + " (excluded)");
            continue;
        }
        fs::path real = child;
        if (fs::is_symlink(own)) {
            real = fs::canonical(child, ec);
            if (ec) {
                if (w.options.warn)
                    w.options.warn("skipping " + shown(child) + ": a link to nothing");
                continue;
            }
            if (!isInside(real, w.realRoot) && !w.options.followLinks)
                throw BuildError(shown(child) + " is a symbolic link to " + shown(real) +
                                 ", outside " + shown(w.root) +
                                 ": --follow-links packs what it leads to, --exclude leaves "
                                 "it out");
            note(w, "following the link " + shown(child) + " to " + shown(real));
        }
        if (folderChild) {
            // Only a link back to a folder now open is a loop. A link to a neighbouring folder is
            // fine, and its files are packed a second time under the link's name.
            if (std::find(w.way.begin(), w.way.end(), real) != w.way.end())
                throw BuildError(shown(child) + " is a symbolic link to " + shown(real) +
                                 ", a folder it lies in: following it would never end "
                                 "(--exclude leaves it out)");
            // The real path is pushed, since child may itself run through a link that was
            // followed, and the search above compares real paths.
            w.way.push_back(fs::canonical(child, ec));
            // A folder gets an entry of its own only when nothing below it was added, which
            // includes a folder whose files were all excluded. That entry then counts as content
            // for the parent, so the parent needs none.
            if (!walkFolder(w, child, name + "/")) w.found.push_back({child, name + "/", true});
            w.way.pop_back();
        } else if (fs::is_regular_file(status)) {
            struct stat st {};
            // stat follows links, so a link to the output file is left out as well.
            if (stat(child.c_str(), &st) == 0 && isOutput(w, child, st)) {
                note(w, "leaving out " + shown(child) + ": it is the file being built");
                continue;
            }
            w.found.push_back({child, name, false});
        } else if (w.options.warn) {
            w.options.warn("skipping " + shown(child) + ": neither a file nor a folder");
        }
    }
    return w.found.size() > before;
}

} // namespace

// Two 16-bit words result. 1999-12-31 23:59:59 gives the time 23 << 11 | 59 << 5 | 29 = 0xBF7D and
// the date 19 << 9 | 12 << 5 | 31 = 0x279F; the odd second is lost.
void toDosTime(time_t t, bool local, uint16_t* dosTime, uint16_t* dosDate, bool* clamped) {
    struct tm tm {};
    bool ok = local ? localtime_r(&t, &tm) != nullptr : gmtime_r(&t, &tm) != nullptr;
    int year = ok ? tm.tm_year + 1900 : 1980;
    *clamped = !ok || year < 1980 || year > 2107;
    // The fields are second, minute, hour, day, month from 0 and year from 1900, so this is
    // 1980-01-01 00:00:00. It also stands in for a time the system cannot convert.
    if (!ok || year < 1980) tm = {0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};
    // 207 - 80 = 127 is the largest year the seven bits of the date can hold.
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
            throw BuildError("cannot open " + printable(given) + ": no such file or folder");
        if (fs::is_directory(status)) {
            Walk w{options, path, fs::canonical(path, ec), {}, {}, {}, found};
            // The root starts the stack, so that a link back to it is found to be a loop too.
            w.way.push_back(w.realRoot);
            struct stat st {};
            // On a first build the output does not exist and built stays zero; builtPath is set
            // either way, as weakly_canonical accepts a path whose end is missing.
            if (!options.output.empty() && stat(options.output.c_str(), &st) == 0)
                w.built = {st.st_dev, st.st_ino};
            if (!options.output.empty())
                w.builtPath = fs::weakly_canonical(options.output, ec).string();
            walkFolder(w, path, "");
        } else if (fs::is_regular_file(status)) {
            std::string name = path.filename().string();
            // Such a file is matched by its bare name: given src/a.c, the patterns "a.c" and
            // "/a.c" leave it out, "src/a.c" does not.
            if (!isExcluded(options.exclusions, name, false))
                found.push_back({path, name, false});
            else if (options.note)
                options.note("leaving out " + shown(path) + " (excluded)");
        } else {
            throw BuildError(printable(given) + " is neither a file nor a folder");
        }
    }
    // Folder entries do not count, so a tree of nothing but empty folders is refused as well.
    if (std::none_of(found.begin(), found.end(), [](const Found& f) { return !f.folder; })) {
        std::string given;
        for (const std::string& path : paths)
            given += (given.empty() ? "" : ", ") + printable(path);
        throw BuildError("nothing to pack: " + given + " hold" + (paths.size() == 1 ? "s" : "") +
                         " no files" +
                         (options.exclusions.patterns.empty() && !options.exclusions.vcs &&
                                  !options.exclusions.backups
                              ? ""
                              : " that are not excluded"));
    }
    std::map<std::string, ArchiveEntry> byName; // sorted by the stored name's bytes
    for (const Found& f : found) {
        ArchiveEntry e;
        e.shownName = f.name;
        e.name =
            storedEntryName(f.name, options.codePage, "the name of " + shown(f.path), e.utf8Name);
        checkEntryName(e.name, shown(f.path));
        struct stat st {};
        if (stat(f.path.c_str(), &st) != 0)
            throw BuildError("cannot read " + shown(f.path) + ": " + std::strerror(errno));
        // The ZIP size field keeps 0xFFFFFFFF as the ZIP64 mark; 0xFFFFFFFE is the largest size
        // that can be stored.
        if (!f.folder && uint64_t(st.st_size) > UINT32_MAX - 1)
            throw BuildError("the file " + shown(f.path) +
                             " is 4 GiB or larger, which needs ZIP64; the extractor does not "
                             "read it");
        bool clamped = false;
        // The given time is converted as UTC, so the result does not depend on the time zone of
        // the machine.
        if (options.sourceDateEpoch)
            toDosTime(*options.sourceDateEpoch, false, &e.modTime, &e.modDate, &clamped);
        else
            toDosTime(st.st_mtime, true, &e.modTime, &e.modDate, &clamped);
        if (clamped && options.warn)
            options.warn("the time of " + shown(f.path) +
                         " lies outside the DOS range 1980-2107; it is stored as the nearest "
                         "DOS time");
        e.versionMadeBy = madeByUnix;
        // An execute bit for owner, group or others is enough to make the file executable for all.
        uint32_t mode = f.folder ? modeFolder : (st.st_mode & 0111) ? modeExecutable : modeFile;
        e.externalAttributes = mode << 16 | (f.folder ? dosAttributeFolder : 0);
        e.method = methodStored;
        if (!f.folder) {
            e.sourcePath = f.path.string();
            e.uncompressedSize = uint32_t(st.st_size);
        }
        // The stored names are compared, after conversion to the code page. The check has to
        // precede emplace, which would drop the second entry without a word.
        if (byName.count(e.name))
            throw BuildError("two inputs give the entry name \"" + f.name + "\" (" +
                             printable(byName[e.name].sourcePath) + " and " + shown(f.path) + ")");
        byName.emplace(e.name, std::move(e));
    }
    std::vector<ArchiveEntry> entries;
    // Map order is byte order ("B" before "a"), so the order in which the disk lists a folder has
    // no effect on the archive.
    for (auto& [name, e] : byName)
        entries.push_back(std::move(e));
    return entries;
}
