"""Runs a self-extractor under Wine unattended and lists what it extracted.

usage: demo_run.py SFX.exe DRIVE_FOLDER WINE_FOLDER

A private Wine environment (prefix, Xvfb, wineserver) is made in WINE_FOLDER
by the test harness and ended afterwards; DRIVE_FOLDER becomes drive D: and
the self-extractor unpacks into D:\\unpacked."""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "wine"))
import harness  # noqa: E402


def main(exe, drive, wine_folder):
    exe, drive = Path(exe).resolve(), Path(drive).resolve()
    print("starting Wine (a fresh prefix takes a little while) ...", flush=True)
    wine = harness.Wine.create(wine_folder)
    try:
        letter = wine.map_drive(drive, letter="D")
        target = f"{letter}:\\unpacked"
        print(f"running {exe.name} /auto {target}", flush=True)
        status, output = wine.call(["wine", str(exe), "/auto", target], timeout=120, check=False)
    finally:
        wine.teardown()
    print(f"exit code {status}")
    unpacked = drive / "unpacked"
    files = sorted(p for p in unpacked.rglob("*") if p.is_file()) if unpacked.exists() else []
    print(f"{len(files)} file(s) in {target}:")
    for p in files:
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(p.stat().st_mtime))
        name = str(p.relative_to(unpacked)).replace("/", "\\")
        print(f"  {p.stat().st_size:>9}  {stamp}  {name}")
    return 0 if status == 0 and files else 1


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
