/*
 * Decides which paths are left out, and removes such entries from an input archive. globMatches
 * works out from a pattern's slashes whether it applies to the last path step or the whole path,
 * and matchFrom does the matching by backtracking. The built-in names go through the same matcher
 * as the user's patterns. isExcluded asks about each parent folder before the path itself, so one
 * match on a folder covers all that lies in it.
 */
#include "builder/input/exclude.h"

#include "builder/input/names.h"

#include <algorithm>
#include <cstring>

// excludedItself splits this at the spaces and takes each word as a pattern, so a name with a
// space cannot be listed. Braces have no meaning to matchFrom: {arch} is literal.
const char vcsNames[] = ".git .gitignore .gitattributes .gitmodules .svn .hg .hgignore .hgtags "
                        ".bzr .bzrignore CVS .cvsignore RCS SCCS _darcs .arch-ids {arch}";
const char backupPatterns[] = "*~ #*# .#*";

namespace {

// A character class at p (just after its '['): whether c is in it; end gets
// the position after the closing ']'. A class without its ']' is taken as the
// plain character '['.
bool classMatches(const char* p, char c, const char** end) {
    const char* q = p;
    bool negated = *q == '!' || *q == '^';
    if (negated) q++;
    bool found = false;
    // A ']' in first place is a member, not the end: "[]a]" matches ']' or 'a'.
    for (bool first = true; *q && (first || *q != ']'); first = false) {
        char low = *q == '\\' && q[1] ? *++q : *q;
        char high = low;
        q++;
        // A '-' just before the closing ']' is a plain character: "[a-]" matches 'a' or '-'.
        if (q[0] == '-' && q[1] && q[1] != ']') {
            high = q[1] == '\\' && q[2] ? q[2] : q[1];
            q += q[1] == '\\' && q[2] ? 3 : 2;
        }
        if (uint8_t(c) >= uint8_t(low) && uint8_t(c) <= uint8_t(high)) found = true;
    }
    if (*q != ']') {
        *end = nullptr;
        return false;
    }
    *end = q + 1;
    // Even a negated class refuses '/', or "[!a]" would reach into the next path step.
    return found != negated && c != '/';
}

// The whole of p must match the whole of t. Plain characters are handled by the loop; only the
// stars recurse, once for each place where the rest of the pattern might begin.
bool matchFrom(const char* p, const char* t) {
    for (;;) {
        if (*p == 0) return *t == 0;
        if (p[0] == '*' && p[1] == '*' && (p[2] == '/' || p[2] == 0)) {
            if (p[2] == 0) return true; // a trailing "**": everything below
            // "**/": none or any number of whole folders
            for (const char* s = t;;) {
                if (matchFrom(p + 3, s)) return true;
                s = std::strchr(s, '/');
                if (!s) return false;
                s++;
            }
        }
        if (*p == '*') {
            while (*p == '*')
                p++;
            for (const char* s = t;; s++) {
                // Tried before the end test, so that the star may match nothing and may also reach
                // up to the end or a '/', but not past it.
                if (matchFrom(p, s)) return true;
                if (*s == 0 || *s == '/') return false;
            }
        }
        if (*t == 0) return false;
        if (*p == '?') {
            if (*t == '/') return false;
        } else if (*p == '[') {
            const char* end;
            bool in = classMatches(p + 1, *t, &end);
            // A null end means the class was never closed; '[' is then compared as itself and p
            // moves on by one.
            if (end) {
                if (!in) return false;
                p = end;
                t++;
                continue;
            }
            if (*t != '[') return false;
        } else {
            if (*p == '\\' && p[1]) p++;
            if (*p != *t) return false;
        }
        p++;
        t++;
    }
}

} // namespace

bool globMatches(const std::string& pattern, const std::string& path, bool folder) {
    std::string p = pattern;
    bool foldersOnly = p.size() > 1 && p.back() == '/';
    if (foldersOnly) p.pop_back();
    if (p.empty() || (foldersOnly && !folder)) return false;
    // Judged after the trailing '/' is gone: "build/" still matches at any depth, while "/build"
    // and "a/b" are tied to the top.
    bool anchored = p.find('/') != std::string::npos;
    if (!anchored) {
        size_t slash = path.rfind('/');
        return matchFrom(p.c_str(), path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    }
    if (p[0] == '/') p.erase(0, 1);
    return matchFrom(p.c_str(), path.c_str());
}

namespace {

bool excludedItself(const Exclusions& exclusions, const std::string& path, bool folder) {
    auto anyOf = [&](const char* names) {
        for (const char* at = names; *at;) {
            const char* end = std::strchr(at, ' ');
            std::string name(at, end ? size_t(end - at) : std::strlen(at));
            if (globMatches(name, path, folder)) return true;
            at = end ? end + 1 : at + name.size();
        }
        return false;
    };
    if (exclusions.vcs && anyOf(vcsNames)) return true;
    if (exclusions.backups && anyOf(backupPatterns)) return true;
    for (const std::string& pattern : exclusions.patterns)
        if (globMatches(pattern, path, folder)) return true;
    return false;
}

} // namespace

bool isExcluded(const Exclusions& exclusions, const std::string& path, bool folder) {
    if (exclusions.patterns.empty() && !exclusions.vcs && !exclusions.backups) return false;
    // For "a/b/c" this asks about "a" and "a/b" as folders; the path itself follows last.
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        if (excludedItself(exclusions, path.substr(0, slash), true)) return true;
    return excludedItself(exclusions, path, folder);
}

void excludeArchiveEntries(std::vector<ArchiveEntry>& entries, const Exclusions& exclusions,
                           const std::string& archive,
                           const std::function<void(const std::string&)>& note) {
    // Noted before erasing, to tell an archive whose files were all excluded from one that had
    // none.
    bool hadFiles = !std::all_of(entries.begin(), entries.end(), isFolderEntry);
    std::erase_if(entries, [&](const ArchiveEntry& e) {
        std::string name = e.shownName;
        bool folder = !name.empty() && name.back() == '/';
        if (folder) name.pop_back();
        bool excluded = isExcluded(exclusions, name, folder);
        if (excluded && note) note("leaving out entry " + ::quoted(name));
        return excluded;
    });
    bool hasFiles = !std::all_of(entries.begin(), entries.end(), isFolderEntry);
    if (hadFiles && !hasFiles)
        throw BuildError("nothing to pack: every file of " + printable(archive) + " is excluded");
    if (!hasFiles) throw BuildError("nothing to pack: " + printable(archive) + " holds no files");
}
