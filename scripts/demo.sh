#!/usr/bin/env bash
# The main job, end to end: build the builder and the stub this machine's Wine
# runs (nothing else), pack the sample folder with Info-ZIP zip, turn the
# archive into a self-extractor with tolvex-build, take a picture of its
# dialog as it opens, then run it under Wine unattended (/auto with a folder on
# a mapped drive) and list what it extracted with sizes and times. It runs
# the 32-bit stub where this machine can run 32-bit programs and the 64-bit
# twin under wine64 where it cannot (TOLVEX_WINE_STUBS=stub64 picks the twin
# anywhere).
#   scripts/demo.sh <configured build folder> [jobs]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?configured build folder}" && pwd)
jobs=${2:-$(nproc)}
# The Wine harness finds the stubs and winspy (built beside each stub) here.
export TOLVEX_BUILD_DIR=$build
work=$repo/build-demo
rm -rf "$work/sample.zip" "$work/sample-sfx.exe" "$work/drive" "$work/dialog.png"
mkdir -p "$work/drive"

kind=$(python3 "$repo/tests/wine/harness.py" stubs)
kind=${kind%%;*}
export TOLVEX_WINE_STUB=$kind
if [ "$kind" = stub64 ]; then
    stub=$build/stub64/tolvex-sfx64.exe
    echo "demo: the 64-bit twin $(basename "$stub") under wine64 (this machine cannot run 32-bit programs, or TOLVEX_WINE_STUBS says so)"
else
    stub=$build/stub/tolvex-sfx.exe
    echo "demo: the 32-bit stub $(basename "$stub") under wine"
fi
echo "demo: building tolvex-build and $(basename "$stub") ..."
cmake --build "$build" -j "$jobs" --target tolvex-build "$kind-demo" >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log"; exit 1; }

(cd "$repo/sample" && zip -q -r -X "$work/sample.zip" .)
"$build/tolvex-build" --stub "$stub" -o "$work/sample-sfx.exe" "$work/sample.zip"
echo "built $work/sample-sfx.exe ($(stat -c %s "$work/sample-sfx.exe") bytes)"

python3 "$repo/scripts/demo_run.py" "$work/sample-sfx.exe" "$work/drive" "$work/wine" \
    "$work/dialog.png"
