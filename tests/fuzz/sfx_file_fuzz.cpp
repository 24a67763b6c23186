// libFuzzer target for a whole built self-extractor, built with ASan and
// UBSan (tests/fuzz/run.sh). The input is the file: stub bytes, the
// ParameterBlock (found by its magic, as the loaded image carries it), the
// TextHeader and the archive. It goes through the start-up checks and an
// unattended Unzip on the host layer into a fresh folder, every box answered
// (the answers come from the input's last four bytes), and the run is judged
// by built_run::judgeRun: no stray or over-long file, the file itself
// unchanged, nothing left open after the clean-up.
//
// The stub CRC check is mended, not skipped: a non-zero stored value is
// replaced by the true CRC-32 of the range the check covers, so that
// mutations of the stub's headers, the block and the TextHeader reach the
// checks behind it. The check itself still runs on every input.
#include "../unit/built_file_run.h"
#include "format/byte_cursor.h"

#include <cstdlib>
#include <cstdio>

namespace {

// Built files of the seed corpus are a few KiB; far larger inputs only slow
// the run down.
constexpr size_t maxInput = 64 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > maxInput) return 0;
    std::vector<uint8_t> file(data, data + size);
    built_run::Options options;
    options.folderName = "sfx-file-fuzz";
    options.mendCrc = true;
    if (size >= 4) options.answers = fieldU32(std::span<const uint8_t>(data, size), size - 4);
    built_run::Outcome out = built_run::runBuiltFile(file, options);
    std::string fault = built_run::judgeRun(out);
    if (!fault.empty()) {
        std::fprintf(stderr, "sfx_file_fuzz: %s\n", fault.c_str());
        abort();
    }
    host::reset();
    return 0;
}
