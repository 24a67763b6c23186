// What a multi-disk set is made for: the command line's --span, --parts-exe
// and --disk-images.
#pragma once

#include <cstdint>
#include <string>

struct SpanOptions {
    uint64_t diskSize = 0;   // --span in bytes, whole 512-byte sectors; 0: no set
    bool partsExe = false;   // --parts-exe: parts named .EXE (flag 0x8000), else .ZIP
    bool diskImages = false; // --disk-images: a FAT image of each disk beside its folder
};

// "1440k", "1.44m", "650m", "1474560": k is 1024 bytes, m 1024k; "1.44m" and
// "2.88m" are the floppies' own names for 1440k and 2880k. The result is
// rounded down to whole 512-byte sectors. Throws UsageError on other text.
uint64_t parseDiskSize(const std::string& text);
