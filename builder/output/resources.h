// The stub's resources: reading the resource tree of an image, writing a new
// one, and the builder's icon and version information put into a copy of the
// stub as a resource section of its own.
//
// The resource tree, all integers little-endian, offsets from the tree's
// start except the data entries' addresses, which are RVAs:
//
//   directory (16 bytes)   u32 characteristics, u32 time stamp, u16 major,
//                          u16 minor version, u16 named entries, u16 numbered
//     entries (8 bytes each, named ones first, numbered ones by rising id)
//                          u32 name or id, u32 offset: with the top bit set
//                          a directory one level down, else a data entry
//   data entry (16 bytes)  u32 RVA of the data, u32 size, u32 code page,
//                          u32 reserved
//
//   root:  one entry per type (icon 3, icon group 14, version 16, manifest 24)
//     type:  one entry per id
//       id:  one entry per language, naming its data entry
//
// The tree written here: the three levels of directories, then the data
// entries, then the data, each piece on an 8-byte boundary.
#pragma once

#include "builder/common/build_error.h"
#include "builder/common/bytes.h"
#include "builder/output/version_info.h"

#include <cstdio>
#include <string>
#include <vector>

constexpr uint16_t resourceIcon = 3;
constexpr uint16_t resourceGroupIcon = 14;
constexpr uint16_t resourceVersion = 16;
constexpr uint16_t resourceManifest = 24;

struct Resource {
    uint16_t type, id, language;
    uint32_t codePage; // as the data entry gives it, mostly 0
    Bytes data;
};

// The numbered resources of an image, by type, id and language; throws when
// its tree is malformed. hasNamed, when given, is told whether the tree also
// holds resources with names (which are not read).
std::vector<Resource> readResources(ByteView image, bool* hasNamed = nullptr);

// The tree of resources for a section at rva.
Bytes makeResourceTree(std::vector<Resource> resources, uint32_t rva);

// What --icon and --version-info ask for.
struct ResourceOptions {
    std::string iconPath; // empty: the stub's own icon
    VersionInfo version;  // no strings: no version information
};

bool hasResourceOptions(const ResourceOptions& options);

// The stub with the options' icon (group 1, the one the shell shows) and
// version information, its resources written anew in a section of their own
// after its last one; the stub as it is when the options ask for nothing.
// ansiCodePage (0: none given) sets the version information's language.
// Throws, before anything is written, for an icon file that is not one.
Bytes withResources(Bytes stub, const ResourceOptions& options, unsigned ansiCodePage);

// For --inspect: the version information and the sizes of icon group 1.
void describeResources(ByteView image, FILE* out);
