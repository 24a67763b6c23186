// Win32 calls per extracted file: a built self-extractor of many small files
// run unattended on the host layer, start-up to the end of the run, every call
// of the platform layer traced. Prints the calls per file over the whole run
// (start-up and clean-up included), then the calls that make up most of it.
//
//   calls_bench <built file> <file count>
//
// The host layer counts what the logic asks of the platform, call by call,
// as the stub asks it of Windows: the message pump and the meter included.
#include "tests/unit/built_file_run.h"

#include <algorithm>
#include <cstdio>
#include <map>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: calls_bench <built file> <file count>\n");
        return 2;
    }
    const std::vector<uint8_t> file = readBytes(argv[1]);
    const unsigned files = unsigned(std::strtoul(argv[2], nullptr, 10));
    built_run::Options options;
    options.folderName = "calls-bench";
    options.traceCalls = true;
    built_run::Outcome out = built_run::runBuiltFile(file, options);
    std::map<std::string, unsigned> perCall;
    for (const std::string& call : host::callTrace())
        perCall[call]++;
    const size_t total = host::callTrace().size();
    const bool good = built_run::succeeded(out) && out.files.size() == files;
    std::vector<std::pair<unsigned, std::string>> ranked;
    for (const auto& [name, count] : perCall)
        ranked.push_back({count, name});
    std::sort(ranked.rbegin(), ranked.rend());
    for (const auto& [count, name] : ranked)
        if (count * 20 >= files)
            std::printf("calls %-24s %8.2f per file\n", name.c_str(), double(count) / files);
    std::printf("CALLS per_small_file %.1f\n", double(total) / files);
    if (!good)
        std::printf("MISMATCH the run did not extract its %u files: %s (%zu files)\n", files,
                    out.statusLine.c_str(), out.files.size());
    host::reset();
    return good ? 0 : 1;
}
