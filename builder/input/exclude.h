// Which inputs are left out: --exclude patterns as .gitignore writes them, the
// version-control folders of --exclude-vcs and the editor backups of
// --exclude-backups.
//
// A pattern without a '/' (but for a trailing one) matches a file or folder of
// that name at any depth; one with a '/' inside or at its start matches the
// path from the input's top. A trailing '/' matches folders only. '*' and '?'
// stay within one path step, "[a-z]" and "[!a-z]" match one character of a
// class, "**/" matches any number of folders (none too), a trailing "/**"
// everything inside. Whatever lies in a left-out folder is left out.
#pragma once

#include "builder/common/archive_entry.h"

#include <functional>
#include <string>
#include <vector>

struct Exclusions {
    std::vector<std::string> patterns; // as given
    bool vcs = false;                  // .git, .svn, .hg, .bzr, CVS, _darcs and the like
    bool backups = false;              // *~, #*#, .#*
};

// The version-control and backup names, for --help and the man page.
extern const char vcsNames[];
extern const char backupPatterns[];

// True when pattern matches text as a .gitignore pattern matches a path ('/'
// separators); the path is that of a folder when folder is set.
bool globMatches(const std::string& pattern, const std::string& path, bool folder);

// Whether the entry of this relative path ('/' separators, no trailing '/')
// is left out, itself or through one of the folders on its way.
bool isExcluded(const Exclusions& exclusions, const std::string& path, bool folder);

// Leaves out the entries of an input archive that the exclusions match (with
// whatever lies in a left-out folder), telling note (if given) of each.
// Throws, naming the archive, when no file is left to pack: a self-extractor
// that would unzip nothing is a mistake, whether the archive is empty or the
// exclusions left out all its files.
void excludeArchiveEntries(std::vector<ArchiveEntry>& entries, const Exclusions& exclusions,
                           const std::string& archive,
                           const std::function<void(const std::string&)>& note);
