#include "builder/span/geometry.h"

#include <cstdio>

namespace {

uint64_t clusterBytes(const FatGeometry& g) {
    return uint64_t(g.sectorsPerCluster) * sectorSize;
}

// The clusters left for files. The FATs are counted as if every sector were
// a cluster, and a cluster's worth of sectors is kept for alignment, so the
// formatter always leaves at least this much.
uint64_t freeClusters(const FatGeometry& g) {
    uint64_t fatBytes = (g.sectors / g.sectorsPerCluster + 2) * g.fatBits / 8 + 1;
    uint64_t fatSectors = (fatBytes + sectorSize - 1) / sectorSize;
    uint64_t rootSectors = (uint64_t(g.rootEntries) * 32 + sectorSize - 1) / sectorSize;
    uint64_t used = g.reservedSectors + 2 * fatSectors + rootSectors + g.sectorsPerCluster - 1;
    if (used >= g.sectors) return 0;
    uint64_t clusters = (g.sectors - used) / g.sectorsPerCluster;
    if (g.rootEntries == 0) clusters = clusters > 0 ? clusters - 1 : 0;
    return clusters;
}

} // namespace

FatGeometry fatGeometry(uint64_t diskSize) {
    FatGeometry g{diskSize / sectorSize, 12, 1, 224, 1};
    struct Floppy {
        uint64_t kib;
        unsigned sectorsPerCluster, rootEntries;
    } floppies[] = {{360, 2, 112}, {720, 2, 112}, {1200, 1, 224}, {1440, 1, 224}, {2880, 2, 240}};
    for (const Floppy& f : floppies)
        if (diskSize == f.kib * 1024) {
            g.sectorsPerCluster = f.sectorsPerCluster;
            g.rootEntries = f.rootEntries;
            return g;
        }
    // Cluster counts stay well inside each FAT type's range, so the formatter
    // never refuses the type it is given.
    auto smallestCluster = [&](unsigned from, uint64_t most) {
        unsigned s = from;
        while (g.sectors / s >= most && s < 128)
            s *= 2;
        return s;
    };
    if (g.sectors / 8 < 4000) {
        g.sectorsPerCluster = smallestCluster(1, 4000);
    } else if (g.sectors / 64 < 65000) {
        g.fatBits = 16;
        g.rootEntries = 512;
        g.sectorsPerCluster = smallestCluster(1, 65000);
    } else {
        g.fatBits = 32;
        g.rootEntries = 0;
        g.reservedSectors = 32;
        g.sectorsPerCluster = smallestCluster(8, 0x0FFFFFF0);
    }
    return g;
}

uint64_t diskCapacity(uint64_t diskSize, uint64_t otherFile) {
    FatGeometry g = fatGeometry(diskSize);
    uint64_t cluster = clusterBytes(g);
    uint64_t clusters = freeClusters(g), taken = (otherFile + cluster - 1) / cluster;
    return clusters > taken ? (clusters - taken) * cluster : 0;
}

std::string diskLabel(unsigned n) {
    char label[16];
    std::snprintf(label, sizeof label, "PKBACK# %03u", n);
    return label;
}
