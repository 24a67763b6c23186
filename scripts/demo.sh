#!/usr/bin/env bash
# The main job, end to end: pack the sample folder with Info-ZIP zip, turn the
# archive into a self-extractor with tolvex-build, run that under Wine
# unattended (/auto with a folder on a mapped drive), and list what it
# extracted with sizes and times. It runs the 32-bit stub where this machine
# can run 32-bit programs and the 64-bit twin under wine64 where it cannot
# (TOLVEX_WINE_STUBS=stub64 picks the twin anywhere).
set -euo pipefail
dist=$(cd "${1:-dist}" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
# The Wine harness drives windows with winspy, built beside the stub.
export TOLVEX_BUILD_DIR=$(cd "${2:-$repo/build-release}" && pwd)
work=$repo/build-demo
rm -rf "$work/sample.zip" "$work/sample-sfx.exe" "$work/drive"
mkdir -p "$work/drive"

kind=$(python3 "$repo/tests/wine/harness.py" stubs)
kind=${kind%%;*}
export TOLVEX_WINE_STUB=$kind
if [ "$kind" = stub64 ]; then
    stub=tolvex-sfx64.exe
    echo "demo: the 64-bit twin $stub under wine64 (this machine cannot run 32-bit programs, or TOLVEX_WINE_STUBS says so)"
else
    stub=tolvex-sfx.exe
    echo "demo: the 32-bit stub $stub under wine"
fi

(cd "$repo/sample" && zip -q -r -X "$work/sample.zip" .)
"$dist/bin/tolvex-build" --stub "$dist/share/tolvex/$stub" \
    -o "$work/sample-sfx.exe" "$work/sample.zip"
echo "built $work/sample-sfx.exe ($(stat -c %s "$work/sample-sfx.exe") bytes)"

python3 "$repo/scripts/demo_run.py" "$work/sample-sfx.exe" "$work/drive" "$work/wine"
