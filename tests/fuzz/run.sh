#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in their own
# build directory and runs each for a bounded time over its seed corpus:
#   inflate_fuzz          the host's decoder (the fast gear where it applies)
#   inflate_fuzz_stub     the decoder as the 32-bit stub configures it (both
#                         gears, a 32-bit bit word, the stub's flags)
#   inflate_fuzz_careful  the careful gear alone
#   sfx_file_fuzz         a whole built file, start-up to the end of a run
#   builder_zip_fuzz      the builder's ZIP reader and the archive it writes
#   names_fuzz            an entry's name through the path rules and the paths
#                         built from it
#   resources_fuzz        the builder's readers of icon files and version
#                         resources
#   tests/fuzz/run.sh <source dir> <fuzz build dir> [seconds] [target ...]
# With TOLVEX_FUZZ_RUNS=N each target runs N inputs instead, however long
# that takes; with TOLVEX_FUZZ_BUILT=1 the build is taken as it is (the
# campaign, tests/fuzz/campaign.sh, builds once and runs targets side by
# side); TOLVEX_FUZZ_ARTIFACTS names the folder a failing input is kept in.
set -euo pipefail
src=${1:?source dir}
build=${2:?fuzz build dir}
seconds=${3:-30}
shift $(($# < 3 ? $# : 3))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(inflate_fuzz inflate_fuzz_stub inflate_fuzz_careful sfx_file_fuzz builder_zip_fuzz names_fuzz resources_fuzz)
if [ "${TOLVEX_FUZZ_BUILT:-0}" != 1 ]; then
    cmake -S "$src" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVEX_SANITIZE=ON -DTOLVEX_FUZZ=ON >/dev/null
    cmake --build "$build" --target "${targets[@]}" -j 2 >/dev/null
fi
limit=(-max_total_time="$seconds")
[ -n "${TOLVEX_FUZZ_RUNS:-}" ] && limit=(-runs="$TOLVEX_FUZZ_RUNS")
artifacts=()
[ -n "${TOLVEX_FUZZ_ARTIFACTS:-}" ] && artifacts=(-artifact_prefix="$TOLVEX_FUZZ_ARTIFACTS/")
# New inputs the fuzzer finds go to a scratch folder; the seed corpus stays,
# and a target's findings folder (inputs that once failed, each named for its
# fault) runs with it.
# The whole-file target's host folders go there too: in memory where the
# machine has a tmpfs, which makes that target about 40% faster.
scratch=$( (test -w /dev/shm && mktemp -d -p /dev/shm) || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in "${targets[@]}"; do
    case $target in
    inflate_fuzz*) corpus=inflate_corpus options=(-max_len=1024) ;;
    sfx_file_fuzz) corpus=sfx_file_corpus options=(-max_len=4096 "-dict=$src/tests/fuzz/zip.dict") ;;
    builder_zip_fuzz) corpus=builder_zip_corpus options=(-max_len=4096 "-dict=$src/tests/fuzz/zip.dict") ;;
    names_fuzz) corpus=names_corpus options=(-max_len=512 "-dict=$src/tests/fuzz/names.dict") ;;
    resources_fuzz) corpus=resources_corpus options=(-max_len=8192) ;;
    *) echo "unknown fuzz target $target" >&2; exit 2 ;;
    esac
    findings=()
    [ -d "$src/tests/fuzz/${target}_findings" ] && findings=("$src/tests/fuzz/${target}_findings")
    mkdir -p "$scratch/$target" "$scratch/tmp"
    # A small quarantine and no fill of fresh blocks: the whole-file target
    # allocates and frees its buffers on every input, and runs twice as fast.
    ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=4:max_malloc_fill_size=0} \
    TOLVEX_TEST_TMP="$scratch/tmp" "$build/$target" "${limit[@]}" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "${artifacts[@]}" "${options[@]}" \
        "$scratch/$target" "$src/tests/fuzz/$corpus" "${findings[@]}"
done
