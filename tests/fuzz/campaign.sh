#!/usr/bin/env bash
# A long fuzz campaign in one command: builds the fuzz targets once, then runs
# N inputs through each (tests/fuzz/run.sh), several targets side by side,
# each on one core at low priority, and prints a line per target: the inputs
# it ran, the time they took and whether it found a fault.
#   tests/fuzz/campaign.sh <source dir> <fuzz build dir> <inputs> [target ...]
# CAMPAIGN_JOBS targets run at once (default 6). Each target's output goes to
# <fuzz build dir>/campaign/<target>.log, and an input that failed to
# <fuzz build dir>/campaign/<target>/ (keep it beside the target, in its
# findings folder, named after the fault, once the fault is mended).
set -euo pipefail
src=${1:?source dir}
build=${2:?fuzz build dir}
inputs=${3:?inputs per target}
shift 3
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(inflate_fuzz inflate_fuzz_stub inflate_fuzz_careful sfx_file_fuzz builder_zip_fuzz names_fuzz)
jobs=${CAMPAIGN_JOBS:-6}
cmake -S "$src" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVEX_SANITIZE=ON -DTOLVEX_FUZZ=ON >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "$jobs" >/dev/null
out="$build/campaign"
mkdir -p "$out"

one() {
    local target=$1 start end status=0
    mkdir -p "$out/$target"
    start=$(date +%s)
    TOLVEX_FUZZ_BUILT=1 TOLVEX_FUZZ_RUNS="$inputs" TOLVEX_FUZZ_ARTIFACTS="$out/$target" \
        nice -n 10 bash "$src/tests/fuzz/run.sh" "$src" "$build" 0 "$target" \
        >"$out/$target.log" 2>&1 || status=$?
    end=$(date +%s)
    # libFuzzer's final statistics count the inputs it ran.
    local ran
    ran=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$target.log" | tail -1)
    if [ "$status" = 0 ]; then
        echo "$target: ${ran:-?} inputs in $((end - start)) s, no finding"
    elif grep -q "libFuzzer: run interrupted" "$out/$target.log"; then
        echo "$target: interrupted after ${ran:-?} inputs in $((end - start)) s, no finding"
    else
        echo "$target: stopped after ${ran:-?} inputs in $((end - start)) s with a finding" \
            "(exit $status): see $out/$target.log"
    fi
    return "$status"
}

status=0
running=0
for target in "${targets[@]}"; do
    one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || status=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || status=1
    running=$((running - 1))
done
exit $status
