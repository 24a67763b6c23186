#!/usr/bin/env bash
# The benchmarks, on a release build directory ($1): decoder throughput against
# zlib and libdeflate, and the sizes of the built stub and its 64-bit twin.
set -euo pipefail
build=${1:?usage: bench/run.sh <release build dir>}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$build" --target inflate_bench -j 2 >/dev/null
"$build/inflate_bench" "$source_dir"
for pair in "stub:$build/stub/tolvex-sfx.exe" "stub64:$build/stub64/tolvex-sfx64.exe"; do
    name=${pair%%:*}
    file=${pair#*:}
    if [ -f "$file" ]; then
        echo "SIZE $name $(stat -c %s "$file")"
    else
        echo "SIZE $name missing ($file not built)"
    fi
done
