#include "builder/span/span.h"

#include "builder/span/layout.h"
#include "builder/output/text_header.h"

#include <algorithm>
#include <optional>

namespace {

std::string sizeText(uint64_t bytes) {
    return std::to_string((bytes + 1023) / 1024) + "k";
}

// The cuts for disks of diskSize bytes, or nothing when they are too small.
std::optional<std::vector<uint32_t>> planCuts(const SetStream& s, const ExeLayout& exe,
                                              size_t textSize, bool partsExe, uint64_t diskSize) {
    if (diskSize < smallestDiskSize) return std::nullopt;
    uint64_t later = diskCapacity(diskSize, 0);
    uint64_t first = partsExe ? diskCapacity(diskSize, 0) : diskCapacity(diskSize, exe.bareSize);
    // With .EXE parts disk 1's file ends at the file alignment.
    auto aligned = [&](uint64_t cut) {
        return !partsExe || (textSize + cut) % exe.fileAlignment == 0;
    };
    auto alignDown = [&](uint64_t cut) {
        uint64_t end = (exe.payloadOffset + textSize + cut) / exe.fileAlignment * exe.fileAlignment;
        return end < exe.payloadOffset + textSize ? 0 : end - exe.payloadOffset - textSize;
    };
    if (partsExe) first = alignDown(first > exe.archiveOffset ? first - exe.archiveOffset : 0);
    std::vector<uint32_t> cuts;
    uint64_t at = 0, size = s.size;
    while (size - at > (cuts.empty() ? first : later)) {
        uint64_t cut = at + (cuts.empty() ? first : later);
        for (bool moved = true; moved;) {
            moved = false;
            if (cuts.empty() && !aligned(cut)) cut = alignDown(cut), moved = true;
            for (auto [start, end] : s.records)
                if (start < cut && cut < end) cut = start, moved = true;
        }
        if (cut <= at || cuts.size() + 1 >= mostDisks) return std::nullopt;
        cuts.push_back(uint32_t(cut));
        at = cut;
    }
    return cuts;
}

// The smallest disk size (in whole KiB) for which planCuts finds a set.
uint64_t smallestWorkingSize(const SetStream& s, const ExeLayout& exe, size_t textSize,
                             bool partsExe) {
    auto works = [&](uint64_t kib) {
        return planCuts(s, exe, textSize, partsExe, kib * 1024).has_value();
    };
    uint64_t low = smallestDiskSize / 1024, high = low;
    while (!works(high)) {
        if (high * 1024 >= largestDiskSize) throw BuildError("no disk size works for this archive");
        high = std::min(high * 2, largestDiskSize / 1024);
    }
    while (low < high) {
        uint64_t middle = (low + high) / 2;
        if (works(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return high;
}

} // namespace

SpannedSet planSpannedSet(ByteView stub, SetArchive archive, const BuildOptions& options,
                          const SpanOptions& span, const std::string& exeName) {
    SetStream s = setStream(std::move(archive));
    Bytes text = makeTextHeader(options.text);
    ExeLayout exe = exeLayout(stub, text);
    auto cuts = planCuts(s, exe, text.size(), span.partsExe, span.diskSize);
    if (!cuts) {
        uint64_t smallest = smallestWorkingSize(s, exe, text.size(), span.partsExe);
        throw BuildError("disks of " + sizeText(span.diskSize) +
                         " are too small for this set (disk 1's self-extractor, the records "
                         "that a part end may not cut, at most 999 disks); the smallest size "
                         "that works is " +
                         std::to_string(smallest) + "k");
    }
    return laySpannedSet(stub, std::move(s), options, span.partsExe, exeName, *cuts);
}
