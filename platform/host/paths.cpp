// Windows paths on host folders: a drive table and a share table, as Wine maps
// drive letters. Both '\' and '/' separate; "." and ".." are resolved in the
// text (never above a root); existing components are found without regard to
// case and take their on-disk spelling, as Windows file systems behave.
#include "host_internal.h"

#include <cctype>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace host::detail {

namespace {

struct Drive {
    bool mapped = false;
    std::string hostRoot;
    UINT type = DRIVE_NO_ROOT_DIR;
    bool medium = false;
    std::string label;
    bool streams = false; // keeps named streams, as NTFS does
};

struct Share {
    std::string prefix; // "\\SERVER\SHARE", upper-cased
    std::string hostDir;
};

Drive drives[26];
std::vector<Share> shares;
WinPath current; // the current folder

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Characters Windows refuses in a file or folder name.
bool validName(const std::string& name) {
    for (unsigned char c : name)
        if (c < 32 || std::strchr("<>:\"|?*", c)) return false;
    return true;
}

void addParts(const char* rest, std::vector<std::string>& parts) {
    const char* p = rest;
    while (*p) {
        while (isSeparator(*p))
            p++;
        const char* start = p;
        while (*p && !isSeparator(*p))
            p++;
        std::string part(start, p);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
}

// The host folder of a drive letter or share; false when none is mapped.
bool rootOf(const WinPath& path, std::string& hostRoot) {
    if (path.drive) {
        const Drive& d = drives[path.drive - 'A'];
        if (!d.mapped || !d.medium) return false;
        hostRoot = d.hostRoot;
        return true;
    }
    const std::string wanted = upper(path.share);
    for (const Share& s : shares)
        if (s.prefix == wanted) {
            hostRoot = s.hostDir;
            return true;
        }
    return false;
}

// The on-disk spelling of `name` inside host folder `dir`, or "".
std::string findName(const std::string& dir, const std::string& name) {
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
    DIR* d = opendir(dir.c_str());
    if (!d) return "";
    std::string found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

bool isFolder(const std::string& hostPath) {
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool fullPath(const char* path, WinPath& out) {
    out = WinPath{};
    if (!path || !*path) return false;
    if (isSeparator(path[0]) && isSeparator(path[1])) {
        // \\server\share\rest
        const char* p = path + 2;
        const char* server = p;
        while (*p && !isSeparator(*p))
            p++;
        if (p == server || !*p) return false;
        std::string serverName(server, p);
        p++;
        const char* share = p;
        while (*p && !isSeparator(*p))
            p++;
        if (p == share) return false;
        out.share = "\\\\" + serverName + "\\" + std::string(share, p);
        addParts(p, out.parts);
        return true;
    }
    if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        out.drive = char(std::toupper(static_cast<unsigned char>(path[0])));
        // "X:rest" is relative to the current folder of that drive; only the
        // current folder is remembered, so other drives start at their root.
        if (!isSeparator(path[2]) && current.drive == out.drive) out.parts = current.parts;
        addParts(path + 2, out.parts);
        return true;
    }
    out.drive = current.drive;
    out.share = current.share;
    if (!isSeparator(path[0])) out.parts = current.parts;
    addParts(path, out.parts);
    return true;
}

std::string formatPath(const WinPath& path) {
    std::string s = path.drive ? std::string(1, path.drive) + ":" : path.share;
    for (const std::string& part : path.parts)
        s += "\\" + part;
    if (path.parts.empty()) s += "\\";
    return s;
}

bool resolve(const char* path, Resolved& out, WinPath* full) {
    out = Resolved{};
    WinPath p;
    if (!fullPath(path, p) || !rootOf(p, out.host)) return false;
    // "name:stream" at the end names a stream of the file name, on a drive
    // that keeps streams.
    std::string stream;
    if (p.drive && drives[p.drive - 'A'].streams && !p.parts.empty()) {
        std::string& last = p.parts.back();
        size_t colon = last.find(':');
        if (colon != std::string::npos && colon > 0) {
            stream = last.substr(colon + 1);
            last.resize(colon);
            if (stream.empty() || !validName(stream)) return false;
        }
    }
    for (const std::string& part : p.parts)
        if (!validName(part)) return false;
    out.isRoot = p.parts.empty();
    bool present = true; // every component so far exists
    for (size_t i = 0; i < p.parts.size(); i++) {
        const bool last = i + 1 == p.parts.size();
        if (last) out.parentDir = present && isFolder(out.host);
        std::string name = present ? findName(out.host, p.parts[i]) : "";
        if (name.empty()) {
            present = false;
            name = p.parts[i];
        }
        out.host += "/" + name;
        if (last) out.lastName = name;
    }
    struct stat st;
    out.exists = present && lstat(out.host.c_str(), &st) == 0;
    if (!stream.empty()) {
        // A stream of a file that is there: on the host, the file
        // "name:stream" beside it.
        if (!out.exists || isFolder(out.host)) return false;
        out.streamOf = out.host;
        out.host += ":" + stream;
        out.lastName += ":" + stream;
        out.parentDir = true;
        out.exists = lstat(out.host.c_str(), &st) == 0;
        p.parts.back() += ":" + stream;
    }
    if (full) *full = p;
    return true;
}

void resetFolders() {
    for (Drive& d : drives)
        d = Drive{};
    shares.clear();
    current = WinPath{};
    current.drive = 'C';
}

} // namespace host::detail

using namespace host::detail;

namespace host {

void mapDrive(char letter, const std::string& hostRoot, UINT type, const char* label) {
    Drive& d = drives[std::toupper(static_cast<unsigned char>(letter)) - 'A'];
    d.mapped = true;
    d.hostRoot = hostRoot;
    d.type = type;
    d.medium = label != nullptr;
    d.label = label ? label : "";
    d.streams = false;
}

void unmapDrive(char letter) {
    drives[std::toupper(static_cast<unsigned char>(letter)) - 'A'] = {};
}

void setDriveLabel(char letter, const char* label) {
    Drive& d = drives[std::toupper(static_cast<unsigned char>(letter)) - 'A'];
    d.medium = label != nullptr;
    d.label = label ? label : "";
}

void keepStreams(char letter, bool kept) {
    drives[std::toupper(static_cast<unsigned char>(letter)) - 'A'].streams = kept;
}

void mapShare(const std::string& uncPrefix, const std::string& hostDir) {
    WinPath p;
    if (!fullPath(uncPrefix.c_str(), p) || p.drive) return;
    shares.push_back({upper(p.share), hostDir});
}

std::string hostPath(const std::string& winPath) {
    Resolved r;
    return resolve(winPath.c_str(), r) ? r.host : "";
}

void setCurrentFolder(const std::string& winPath) {
    WinPath p;
    if (fullPath(winPath.c_str(), p)) current = p;
}

} // namespace host

// ---- the Win32 calls on drives and the current folder ----

UINT WINAPI GetDriveTypeA(LPCSTR root) {
    HOST_CALL("GetDriveTypeA");
    enterCall(hostCall_);
    WinPath p;
    if (!root || !fullPath(root, p) || !p.parts.empty()) return DRIVE_NO_ROOT_DIR;
    if (!p.drive) {
        std::string hostRoot;
        return rootOf(p, hostRoot) ? DRIVE_REMOTE : DRIVE_NO_ROOT_DIR;
    }
    const Drive& d = drives[p.drive - 'A'];
    return d.mapped ? d.type : DRIVE_NO_ROOT_DIR;
}

BOOL WINAPI GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, LPDWORD serial,
                                  LPDWORD maxComponent, LPDWORD fsFlags, LPSTR fsName,
                                  DWORD fsNameSize) {
    HOST_CALL("GetVolumeInformationA");
    if (failsNow(hostCall_) || !root) return FALSE;
    // "X:" and "X:\" both name the drive.
    if (!std::isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':' ||
        (root[2] && !(isSeparator(root[2]) && !root[3])))
        return FALSE;
    const Drive& d = drives[std::toupper(static_cast<unsigned char>(root[0])) - 'A'];
    if (!d.mapped || !d.medium) return FALSE;
    if (label) {
        if (d.label.size() + 1 > labelSize) return FALSE;
        std::memcpy(label, d.label.c_str(), d.label.size() + 1);
    }
    if (serial) *serial = 0x1234ABCDu;
    if (maxComponent) *maxComponent = 255;
    if (fsFlags) *fsFlags = 0;
    if (fsName && fsNameSize) {
        const char* name = d.type == DRIVE_FIXED ? "NTFS" : "FAT";
        std::strncpy(fsName, name, fsNameSize - 1);
        fsName[fsNameSize - 1] = 0;
    }
    return TRUE;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    HOST_CALL("GetCurrentDirectoryA");
    enterCall(hostCall_);
    const std::string text = formatPath(current);
    if (!buffer || size < text.size() + 1) return DWORD(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return DWORD(text.size());
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR path) {
    HOST_CALL("SetCurrentDirectoryA");
    if (failsNow(hostCall_)) return FALSE;
    Resolved r;
    WinPath p;
    if (!path || !resolve(path, r, &p) || !r.exists || !isFolder(r.host)) return FALSE;
    current = p;
    return TRUE;
}
