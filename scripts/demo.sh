#!/usr/bin/env bash
# The main job, end to end: pack the sample folder with Info-ZIP zip, turn the
# archive into a self-extractor with tolvex-build, run that under Wine
# unattended (/auto with a folder on a mapped drive), and list what it
# extracted with sizes and times.
set -euo pipefail
dist=$(cd "${1:-dist}" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
# The Wine harness drives windows with winspy, built beside the stub.
export TOLVEX_BUILD_DIR=$(cd "${2:-$repo/build-release}" && pwd)
work=$repo/build-demo
rm -rf "$work/sample.zip" "$work/sample-sfx.exe" "$work/drive"
mkdir -p "$work/drive"

(cd "$repo/sample" && zip -q -r -X "$work/sample.zip" .)
"$dist/bin/tolvex-build" --stub "$dist/share/tolvex/tolvex-sfx.exe" \
    -o "$work/sample-sfx.exe" "$work/sample.zip"
echo "built $work/sample-sfx.exe ($(stat -c %s "$work/sample-sfx.exe") bytes)"

python3 "$repo/scripts/demo_run.py" "$work/sample-sfx.exe" "$work/drive" "$work/wine"
