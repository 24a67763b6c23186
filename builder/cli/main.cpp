// tolvex-build: turns folders, files or a ZIP archive into a self-extractor,
// and looks into built ones.
//
// Exit codes: 0 built (or the inspection found nothing wrong), 1 refused or
// found faults (the reason on stderr, no output file), 2 wrong command line.
#include "builder/cli/modes.h"
#include "builder/cli/options.h"
#include "builder/cli/report.h"

#include <cstdio>
#include <new>

#ifndef TOLVEX_VERSION
#define TOLVEX_VERSION "0"
#endif

namespace {

struct ModeRow {
    Mode mode;
    int (*run)(const CommandLine& cl);
};

const ModeRow modes[] = {
    {Mode::Build, buildMode},
    {Mode::List, listMode},
    {Mode::Inspect, inspectMode},
    {Mode::Test, testMode},
};

} // namespace

int main(int argc, char** argv) {
    CommandLine cl;
    try {
        cl = parseCommandLine(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tolvex-build: %s\n(tolvex-build --help lists the options)\n",
                     e.what());
        return 2;
    }
    if (cl.help) {
        writeUsage(stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("tolvex-build %s\n", TOLVEX_VERSION);
        return 0;
    }
    try {
        for (const ModeRow& row : modes)
            if (row.mode == cl.mode) return row.run(cl);
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tolvex-build: out of memory: this machine cannot give the memory "
                             "this build needs\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvex-build: %s\n", messageText(e.what()).c_str());
        return 1;
    }
}
