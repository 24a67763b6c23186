// The disks of a multi-disk set: their sizes, how much a FAT volume of a size
// holds, the layout the formatter is told to make, and the disks' labels.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t sectorSize = 512;

// The smallest disk a set may be made for: the least segment size the ZIP
// rules allow, and about the least FAT volume the formatter makes.
constexpr uint64_t smallestDiskSize = 64 * 1024;
constexpr uint64_t largestDiskSize = uint64_t(4096) << 20;

constexpr unsigned mostDisks = 999; // "PKBACK# 999": a FAT label holds 11 characters

// The layout the formatter is told to make for a disk, so the room for files
// is known without it: the floppies' own layouts, else FAT12 up to about
// 16 MiB, FAT16 up to about 2 GiB, FAT32 above.
struct FatGeometry {
    uint64_t sectors;
    unsigned fatBits;
    unsigned sectorsPerCluster;
    unsigned rootEntries; // 0 on FAT32, whose root folder takes a cluster
    unsigned reservedSectors;
};

FatGeometry fatGeometry(uint64_t diskSize);

// How many bytes of part files fit on one FAT disk of diskSize bytes, with
// `otherFile` bytes in another file beside them (0: none).
uint64_t diskCapacity(uint64_t diskSize, uint64_t otherFile);

// The volume label of disk n: "PKBACK# 001".
std::string diskLabel(unsigned n);
