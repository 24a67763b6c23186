"""Runs a self-extractor under Wine: first as a user starts it, for a picture
of its dialog, then unattended, and lists what it extracted.

usage: demo_run.py SFX.exe DRIVE_FOLDER WINE_FOLDER PICTURE.png

A private Wine environment (prefix, Xvfb, wineserver) is made in WINE_FOLDER
by the test harness and ended afterwards; DRIVE_FOLDER becomes drive D: and
the self-extractor unpacks into D:\\unpacked. The main dialog as it opened is
saved as PICTURE.png."""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "wine"))
import harness  # noqa: E402
from sfx_maker import Session  # noqa: E402


def picture_of_the_dialog(wine, exe, picture):
    """Starts exe as a double click would, saves its main dialog as picture
    and closes it."""
    with Session(wine, exe) as s:
        wine.screenshot("dialog", window=s.dialog, path=picture)
        s.close_dialog()


def main(exe, drive, wine_folder, picture):
    exe, drive, picture = Path(exe).resolve(), Path(drive).resolve(), Path(picture).resolve()
    print("starting Wine (a fresh prefix takes a little while) ...", flush=True)
    wine = harness.Wine.create(wine_folder)
    try:
        letter = wine.map_drive(drive, letter="D")
        target = f"{letter}:\\unpacked"
        picture_of_the_dialog(wine, exe, picture)
        print(f"the dialog as it opened: {picture}", flush=True)
        print(f"running {exe.name} /auto {target}", flush=True)
        status, output = wine.call(["wine", str(exe), "/auto", target],
                                   timeout=harness.RUN_TIMEOUT, check=False)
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
    print(f"picture of the dialog: {picture}")
    return 0 if status == 0 and files else 1


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
