#!/usr/bin/env bash
# The benchmarks, on a release build directory ($1): decoder throughput against
# zlib and libdeflate, and the size of the built stub.
set -euo pipefail
build=${1:?usage: bench/run.sh <release build dir>}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$build" --target inflate_bench -j 2 >/dev/null
"$build/inflate_bench" "$source_dir"
stub="$build/stub/tolvex-sfx.exe"
if [ -f "$stub" ]; then
    echo "SIZE stub $(stat -c %s "$stub")"
else
    echo "SIZE stub missing ($stub not built)"
fi
