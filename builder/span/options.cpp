#include "builder/span/options.h"

#include "builder/common/build_error.h"
#include "builder/span/geometry.h"

#include <algorithm>
#include <cstdlib>

uint64_t parseDiskSize(const std::string& text) {
    auto refuse = [&]() -> uint64_t {
        throw UsageError("--span wants a disk size like 1440k, 1.44m or 650m, not \"" + text +
                         "\"");
    };
    if (text == "1.44m" || text == "1.44M") return 1440 * 1024;
    if (text == "2.88m" || text == "2.88M") return 2880 * 1024;
    size_t digits = text.find_first_not_of("0123456789.");
    std::string number = text.substr(0, digits);
    std::string unit = digits == std::string::npos ? "" : text.substr(digits);
    if (number.empty() || number == "." || std::count(number.begin(), number.end(), '.') > 1 ||
        number.size() > 12)
        return refuse();
    double scale = 1;
    if (unit == "k" || unit == "K")
        scale = 1024;
    else if (unit == "m" || unit == "M")
        scale = 1024 * 1024;
    else if (!unit.empty())
        return refuse();
    double bytes = std::strtod(number.c_str(), nullptr) * scale;
    if (!(bytes >= 0) || bytes > double(largestDiskSize))
        throw UsageError("--span " + text + " is larger than a set's disks may be (4096m)");
    return uint64_t(bytes) / sectorSize * sectorSize;
}
