#!/usr/bin/env bash
# The benchmarks, on a release build directory ($1): decoder throughput against
# zlib and libdeflate (the host's decoder, and the decoder as the stub compiles
# it), the CRC-32 as the stub compiles it against zlib's, the sizes of the
# built stub and its 64-bit twin, the builder's payload and time against zip -9
# and 7-Zip, and extraction under Wine against unzip and 7-Zip.
set -euo pipefail
build=$(cd "${1:?usage: bench/run.sh <release build dir>}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$build" --target inflate_bench stub_decode_bench crc_bench calls_bench tolvex-build -j 2 >/dev/null
"$build/inflate_bench" "$source_dir"
# The decoder as the 32-bit stub compiles it (its defines, a 32-bit bit word,
# its code-generation flags), on this machine: what the stub ships.
"$build/stub_decode_bench" "$source_dir" stub_decode
"$build/crc_bench" crc
# The same on real i386, where this machine runs i386 programs and can build
# them (g++'s 32-bit mode and the i386 libraries): the decoder's i386 tree
# (cmake/decoder_tests_only.cmake), its ratios only, as further lines; and
# the CRC-32 there.
i386="$build/bench-i386"
if cmake -S "$source_dir" -B "$i386" -DCMAKE_BUILD_TYPE=Release -DTOLVEX_DECODER_TESTS_ONLY=ON \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-i686-linux-gnu.cmake" >/dev/null 2>&1 &&
    cmake --build "$i386" --target stub_decode_bench_i386 crc_bench_i386 -j 2 >/dev/null 2>&1 &&
    i386_out=$("$i386/stub_decode_bench_i386" "$source_dir" stub_decode_i386 2>/dev/null &&
        "$i386/crc_bench_i386" crc_i386 2>/dev/null); then
    grep '^RATIO' <<<"$i386_out" || true
fi
for pair in "stub:$build/stub/tolvex-sfx.exe" "stub64:$build/stub64/tolvex-sfx64.exe"; do
    name=${pair%%:*}
    file=${pair#*:}
    if [ -f "$file" ]; then
        echo "SIZE $name $(stat -c %s "$file")"
    else
        echo "SIZE $name missing ($file not built)"
    fi
done

# Win32 calls per file: a self-extractor of 1,000 small text files (100 bytes
# to 12 KB, pieces of this tree's sources), zipped by zip -9, run unattended on
# the host layer, which counts every call the logic makes.
small="$build/bench-small"
rm -rf "$small" && mkdir -p "$small/files"
python3 - "$small/files" "$source_dir" <<'PY'
import pathlib, random, sys
out, src = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
lines = []
for p in sorted(src.glob("*/*.cpp")) + sorted(src.glob("*/*.h")):
    lines += p.read_text(errors="replace").splitlines(True)
rng = random.Random(20261214)
for i in range(1000):
    folder = out / f"part{i % 10}"
    folder.mkdir(parents=True, exist_ok=True)
    size, start, text = rng.randrange(100, 12000), rng.randrange(len(lines)), ""
    while len(text) < size:
        text += lines[start % len(lines)]
        start += 1
    (folder / f"file{i:04}.txt").write_text(text[:size])
PY
(cd "$small/files" && zip -q -r -9 -X "$small/small.zip" .)
"$build/tolvex-build" -q --stub "$build/stub/tolvex-sfx.exe" -o "$small/small.exe" "$small/small.zip"
TOLVEX_TEST_TMP="$small" "$build/calls_bench" "$small/small.exe" 1000

# The builder against zip -9 and 7-Zip's ZIP at -mx=9 on one corpus, in one
# run: payload bytes (the archive inside the built file) and wall time.
corpus="$build/bench-corpus"
rm -rf "$corpus" && mkdir -p "$corpus/sources" "$corpus/data"
git -C "$source_dir" ls-files -z | (cd "$source_dir" && xargs -0 cp --parents -t "$corpus/sources")
cp -r /usr/share/common-licenses "$corpus/licences"
cp /usr/bin/cmake "$corpus/data/cmake.bin"
python3 - "$corpus/data" <<'PY'
import random, sys
rng = random.Random(20261212)
open(sys.argv[1] + "/random.bin", "wb").write(bytes(rng.randrange(256) for _ in range(1 << 20)))
runs = bytearray()
while len(runs) < 1 << 20:
    value = rng.randrange(4)
    runs += bytes(value if rng.randrange(64) else rng.randrange(256) for _ in range(1 + rng.randrange(3000)))
open(sys.argv[1] + "/runs.bin", "wb").write(runs[:1 << 20])
PY
work="$build/bench-out"
rm -rf "$work" && mkdir -p "$work"
# Milliseconds a command takes.
timed() {
    local start
    start=$(date +%s%N)
    "$@" >/dev/null
    echo $((($(date +%s%N) - start) / 1000000))
}
builder="$build/tolvex-build"
stub="$build/stub/tolvex-sfx.exe"
# The archive inside a built file: from archiveOffset to the end of the end record.
payload() { "$builder" --inspect "$1" | awk '$1 == "archiveOffset" {a = $2} $1 == "endOfCentralOffset" {e = $2} END {print e + 22 - a}'; }
t_zip=$(cd "$corpus" && timed zip -q -r -9 -X "$work/zip9.zip" .)
t_7z=$(cd "$corpus" && timed 7zz a -tzip -mx=9 -bd "$work/7z9.zip" .)
t_default=$(timed "$builder" -q --stub "$stub" -o "$work/default.exe" "$corpus")
t_best=$(timed "$builder" -q --best --stub "$stub" -o "$work/best.exe" "$corpus")
zip9=$(stat -c %s "$work/zip9.zip")
sevenzip=$(stat -c %s "$work/7z9.zip")
default=$(payload "$work/default.exe")
best=$(payload "$work/best.exe")
echo "SIZE corpus $(du -sb "$corpus" | cut -f1)"
echo "SIZE zip9 $zip9"
echo "SIZE 7z_mx9 $sevenzip"
echo "SIZE payload $default"
echo "SIZE payload_best $best"
echo "TIME zip9 $t_zip ms"
echo "TIME 7z_mx9 $t_7z ms"
echo "TIME build $t_default ms"
echo "TIME build_best $t_best ms"
ratio() { python3 -c "print(f'{$1 / $2:.4f}')"; }
echo "RATIO payload_vs_zip9 $(ratio "$default" "$zip9")"
echo "RATIO payload_best_vs_zip9 $(ratio "$best" "$zip9")"
echo "RATIO payload_vs_7z_mx9 $(ratio "$default" "$sevenzip")"
echo "RATIO build_time_vs_zip9 $(ratio "$t_default" "$t_zip")"
echo "RATIO build_best_time_vs_zip9 $(ratio "$t_best" "$t_zip")"

# The builder's peak memory (resident set), which must not grow with the
# input: a 3.5 GB sparse file (zeros, which compress to almost nothing) and
# 200 MB of random bytes (stored), each built on 2 threads. build_peak_rss is
# the larger of the two; the goal is at most 200 MB.
memory="$work/memory"
mkdir -p "$memory"
truncate -s 3500M "$memory/sparse.bin"
python3 - "$memory/random.bin" <<'PY'
import random, sys
rng = random.Random(20261214)
with open(sys.argv[1], "wb") as f:
    for _ in range(200):
        f.write(rng.randbytes(1 << 20))
PY
peak_kib() {
    /usr/bin/time -f %M -o "$memory/peak" "$builder" -q --threads 2 --stub "$stub" \
        -o "$memory/out.exe" "$1" >/dev/null
    cat "$memory/peak"
}
sparse_kib=$(peak_kib "$memory/sparse.bin")
random_kib=$(peak_kib "$memory/random.bin")
rm -rf "$memory"
echo "MEMORY build_peak_rss_sparse_3500m $((sparse_kib / 1024)) MB"
echo "MEMORY build_peak_rss_random_200m $((random_kib / 1024)) MB"
echo "MEMORY build_peak_rss $(((sparse_kib > random_kib ? sparse_kib : random_kib) / 1024)) MB"

# Extraction: a self-extractor of a corpus of real files under Wine (the stub
# this machine runs) against unzip and 7-Zip on the same zip -9 archive, the
# meter on screen against a minimised run, and the stub's peak memory.
if command -v Xvfb >/dev/null && command -v wineserver >/dev/null; then
    python3 "$source_dir/bench/extract_bench.py" "$build"
else
    echo "RATIO extract_vs_unzip skipped (no Wine or Xvfb here)"
fi
