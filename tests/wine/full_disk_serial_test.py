"""A disk that fills up during a run, and a target folder nobody may write
to, on drives the test mounts itself (small tmpfs file systems, which needs
root) and maps into Wine. Mapping restarts the Wine environment, so this
file runs alone (see harness.Wine.map_drive)."""
import os
import subprocess
from pathlib import Path

import pytest

from sfx_maker import TITLE, Session, listing, make_sfx

pytestmark = pytest.mark.not_in_lane("a full disk; the write error path is the same code as the exit codes' cases")


# Three stored files; the middle one does not fit on the small disk.
FILES = {
    "a-first.txt": b"the first file fits\n",
    "b-big.bin": os.urandom(400_000),
    "c-last.txt": b"never reached\n",
}


def _mount(folder, options):
    folder.mkdir(parents=True, exist_ok=True)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)],
                            capture_output=True, timeout=30)
    if result.returncode != 0:
        pytest.skip("cannot mount a tmpfs on this machine (needs root): " +
                    result.stderr.decode(errors="replace").strip())


def _unmount(folder):
    # A Wine process that has not quite let go keeps the mount busy: then
    # detach it now and let the kernel finish when the last file closes.
    if subprocess.run(["umount", str(folder)], capture_output=True, timeout=30).returncode:
        subprocess.run(["umount", "-l", str(folder)], capture_output=True, timeout=30)


def _failing_run(wine, workdir, disk, target):
    """Runs an unattended self-extractor of FILES into target on the mapped
    disk; returns the error box it shows, its exit code, and the disk's files
    as the run left them."""
    exe = make_sfx(workdir, FILES, name="hostile.exe", deflate=False)
    letter = wine.map_drive(disk)
    try:
        with Session(wine, exe, args=["/auto", f"{letter}:\\{target}"], expect_dialog=False) as s:
            box, read = s.box()
            s.answer(box, "OK")
            code = s.wait_exit()
    finally:
        wine.unmap_drive(letter)
    return letter, read, code, listing(disk)


def test_a_full_disk_ends_the_run_with_the_write_error_and_keeps_the_rest(wine, workdir):
    disk = workdir / "small"
    _mount(disk, "size=256k,mode=0777")
    try:
        (disk / "kept").mkdir()
        (disk / "kept" / "precious.txt").write_bytes(b"must survive\n" * 100)
        before = listing(disk)
        letter, read, code, after = _failing_run(wine, workdir, disk, "out")
    finally:
        _unmount(disk)
    assert read["caption"] == TITLE
    assert read["text"] == f"Error writing to {letter}:\\out\\b-big.bin.  Possible cause: disk full."
    assert code == 2  # the run failed; unattended, the dialog ends with it
    # The first file is whole, the big one partial and never longer than its
    # data, the last one never started; what was on the disk is as it was.
    assert after["out/a-first.txt"][0] == FILES["a-first.txt"]
    assert len(after["out/b-big.bin"][0]) < len(FILES["b-big.bin"])
    assert FILES["b-big.bin"].startswith(after["out/b-big.bin"][0])
    assert "out/c-last.txt" not in after
    assert {k: v for k, v in after.items() if not k.startswith("out/")} == before


def test_a_read_only_target_folder_gives_the_cannot_create_message(wine, workdir):
    disk = workdir / "readonly"
    _mount(disk, "size=64k,mode=0777")
    try:
        (disk / "target").mkdir()
        subprocess.run(["mount", "-o", "remount,ro", str(disk)], check=True, timeout=30)
        letter, read, code, after = _failing_run(wine, workdir, disk, "target")
    finally:
        _unmount(disk)
    assert read["caption"] == TITLE
    assert read["text"] == f"Can't create output file: {letter}:\\target\\a-first.txt"
    assert code == 2
    assert after == {}
