#!/usr/bin/env bash
# Builds the decoder's fuzz targets with clang (libFuzzer, ASan, UBSan) in
# their own build directory and runs each for a bounded time over the seed
# corpus: inflate_fuzz over the host's decoder (the fast gear where it
# applies), inflate_fuzz_stub over the decoder as the 32-bit stub configures it
# (both gears, a 32-bit bit word), inflate_fuzz_careful over the careful gear
# alone.
#   tests/fuzz/run.sh <source dir> <fuzz build dir> [seconds]
set -euo pipefail
src=${1:?source dir}
build=${2:?fuzz build dir}
seconds=${3:-30}
cmake -S "$src" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVEX_SANITIZE=ON -DTOLVEX_FUZZ=ON >/dev/null
cmake --build "$build" --target inflate_fuzz inflate_fuzz_stub inflate_fuzz_careful -j 2 >/dev/null
# New inputs the fuzzer finds go to a scratch folder; the seed corpus stays.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in inflate_fuzz inflate_fuzz_stub inflate_fuzz_careful; do
    "$build/$target" -max_total_time="$seconds" -max_len=1024 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$scratch" "$src/tests/fuzz/inflate_corpus"
done
