// The command line's options for multi-disk sets: --span, --parts-exe and
// --disk-images, and their lines of the usage text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct SpanOptions {
    uint64_t diskSize = 0;   // --span in bytes, whole 512-byte sectors; 0: no set
    bool partsExe = false;   // --parts-exe: parts named .EXE (flag 0x8000), else .ZIP
    bool diskImages = false; // --disk-images: a FAT image of each disk beside its folder
};

// "1440k", "1.44m", "650m", "1474560": k is 1024 bytes, m 1024k; "1.44m" and
// "2.88m" are the floppies' own names for 1440k and 2880k. The result is
// rounded down to whole 512-byte sectors. Throws BuildError on other text.
uint64_t parseDiskSize(const std::string& text);

// The command line's part: takes --span, --parts-exe and --disk-images into
// span. next() gives an option's value, flag() checks a flag has none.
// False for every other argument.
bool takeSpanOption(const std::string& arg, const std::function<std::string()>& next,
                    const std::function<bool()>& flag, SpanOptions& span);
// Refuses --parts-exe or --disk-images without --span; throws with the reason.
void checkSpanOptions(const SpanOptions& span);
extern const char spanUsageText[];
