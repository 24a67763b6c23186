// What the benchmarks that time code in-process share: CPU time of the
// calling thread (never wall time, so that a busy machine slows the figures
// less) and the median of a set of timings.
#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

namespace bench {

inline double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace bench
