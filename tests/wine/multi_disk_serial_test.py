"""Multi-disk sets made by tolvex-build --span, run from drive A: under Wine.

Wine reads a drive's label once per start of the prefix, so a disk cannot be
swapped while the stub runs: here a disk swap is the next part's file put into
the drive's folder while the stub waits at its box. A drive without a label
gives the wrong-label box before every disk, and Ignore takes the part that
is there; a drive labelled as disk 1 makes the stub ask for disk 2 with the
insert-disk box. Mapping a drive restarts the Wine environment, so this file
runs alone (see harness.Wine.map_drive)."""
import random
import shutil
import subprocess

import pytest

import harness
from sfx_maker import (HEADER_CORRUPT, TITLE, contents, unzip_reference, write_tree,
                       zip_tree)


def wrong_label(n):
    return ("The disk in the drive appears to be\nmissing or has an incorrect label.\n"
            f"Insert disk number {n}.")


def make_set(workdir):
    """A set of three disks of 64k from an Info-ZIP archive of some 145 KB that
    does not compress; returns (the set's folder, the archive's files as unzip
    extracts them from the joined parts)."""
    rng = random.Random(13)
    files = {
        "readme.txt": b"Disk by disk.\r\n" * 40,
        # Sized so that both stubs (28-37 KB) leave the set three disks.
        "data/noise.bin": bytes(rng.getrandbits(8) for _ in range(77_000)),
        "data/more.bin": bytes(rng.getrandbits(8) for _ in range(50_000)),
        "last.txt": b"the end\r\n",
    }
    source = write_tree(workdir / "src", files)
    archive = zip_tree(source, workdir / "set.zip", producer="infozip")
    output = workdir / "set" / "SETUP.EXE"
    output.parent.mkdir()
    subprocess.run([str(harness.BUILDER), "--stub", str(harness.STUB), "--span", "64k",
                    "-o", str(output), str(archive)], check=True, timeout=60)
    disks = sorted(p.name for p in output.parent.iterdir() if p.name.startswith("disk"))
    assert disks == ["disk1", "disk2", "disk3"]
    # Info-ZIP joins the parts (named as its own split archives) into one archive.
    joined = workdir / "joined"
    joined.mkdir()
    for n in (1, 2):
        shutil.copyfile(output.parent / f"disk{n}" / "SETUP.ZIP", joined / f"set.z0{n}")
    shutil.copyfile(output.parent / "disk3" / "SETUP.ZIP", joined / "set.zip")
    subprocess.run(["zip", "-q", "-s", "0", "set.zip", "--out", "whole.zip"], cwd=joined,
                   check=True, timeout=60)
    reference = unzip_reference(joined / "whole.zip", workdir / "reference")
    return output.parent, {name: data for name, (data, _) in reference.items()}


def assert_only_disk_one_was_read(target):
    """The first entry (in name order) began on disk 1 and was cut short by the
    end of the run; nothing after it was extracted."""
    got = contents(target)
    assert list(got) == ["data/more.bin"]
    assert len(got["data/more.bin"]) < 50_000


@pytest.fixture
def unlabelled_set(wine, workdir):
    """The set with disk 1's folder as drive A:, a floppy drive without a label."""
    folder, reference = make_set(workdir)
    drive = workdir / "drive"
    shutil.copytree(folder / "disk1", drive)
    wine.map_drive(drive, letter="A", kind="floppy")
    try:
        yield folder, drive, reference
    finally:
        wine.unmap_drive("A")


def start(wine, workdir):
    target = workdir / "target"
    process = wine.start(None, command_line=r"A:\SETUP.EXE /auto " + wine.windows_path(target))
    return process, target


def next_box(wine, process):
    win = wine.wait_for_window(lambda w: w["class"] == "#32770" and w["caption"] == TITLE,
                               pid=process.pid)
    return win, wine.message_box(win)


def answer(wine, win, button):
    wine.press(win, button)
    wine.wait_until_gone(win)


def ignore_disk_one(wine, process):
    """Answers Ignore at both label boxes of disk 1 and gives the window of the
    box that follows, the one that asks for disk 2."""
    for _ in (1, 1):
        win, _box = next_box(wine, process)
        answer(wine, win, "Ignore")
    win, box = next_box(wine, process)
    assert box["text"] == wrong_label(2)
    return win


def test_ignore_on_each_disk_of_an_unlabelled_drive_extracts_the_whole_set(
        wine, workdir, unlabelled_set):
    folder, drive, reference = unlabelled_set
    process, target = start(wine, workdir)
    try:
        # Disk 1 at start-up and at the start of the run, then disks 2 and 3,
        # each put into the drive's folder before Ignore.
        for n in (1, 1, 2, 3):
            win, box = next_box(wine, process)
            assert box["text"] == wrong_label(n)
            assert [b.replace("&", "") for b in box["buttons"]] == ["Abort", "Retry", "Ignore"]
            if n > 1:
                shutil.copyfile(folder / f"disk{n}" / "SETUP.ZIP", drive / "SETUP.ZIP")
            answer(wine, win, "Ignore")
        assert process.wait() == 0
    finally:
        process.kill()
    assert contents(target) == reference


@pytest.mark.not_in_lane("the wrong-label box shows in the cases the lane keeps")
def test_abort_at_the_wrong_label_box_ends_the_run(wine, workdir, unlabelled_set):
    process, target = start(wine, workdir)
    try:
        win = ignore_disk_one(wine, process)
        answer(wine, win, "Abort")
        assert process.wait() == 1  # the user stopped
    finally:
        process.kill()
    assert_only_disk_one_was_read(target)


def test_a_part_missing_from_the_disk_is_the_header_corrupt_error(wine, workdir, unlabelled_set):
    _, drive, _ = unlabelled_set
    process, target = start(wine, workdir)
    try:
        win = ignore_disk_one(wine, process)
        (drive / "SETUP.ZIP").unlink()
        answer(wine, win, "Ignore")
        win, box = next_box(wine, process)
        assert box["text"] == HEADER_CORRUPT
        answer(wine, win, "OK")
        assert process.wait() == 2  # a missing part fails the run
    finally:
        process.kill()


def test_a_labelled_first_disk_asks_for_disk_two_and_cancel_ends_the_run(wine, workdir):
    folder, _ = make_set(workdir)
    drive = workdir / "drive"
    shutil.copytree(folder / "disk1", drive)
    wine.map_drive(drive, letter="A", label="PKBACK# 001", kind="floppy")
    try:
        process, target = start(wine, workdir)
        try:
            win, box = next_box(wine, process)  # no box for disk 1, which is in the drive
            assert box["text"] == "Please insert disk 2 in drive A:."
            assert [b.replace("&", "") for b in box["buttons"]] == ["OK", "Cancel"]
            answer(wine, win, "Cancel")
            assert process.wait() == 1  # the user stopped
        finally:
            process.kill()
        assert_only_disk_one_was_read(target)
    finally:
        wine.unmap_drive("A")
