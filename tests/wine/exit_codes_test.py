"""The exit code of a built self-extractor, as a script that runs it
(`setup.exe /auto C:\\target`, say) sees it: 0 when the last run extracted
every entry or the dialog was closed without a failed run, 1 when the user
stopped, 2 when a run failed. The start-up paths are in startup_test.py, the
overwrite question, a CRC error and the abort question in main_dialog_test.py,
the password prompt in password_test.py, the disk prompts in
multi_disk_serial_test.py; this table holds the unattended runs and what
comes after a cancelled password prompt."""
import os
import shutil
import tempfile
from pathlib import Path

import pytest

from password_test import ENCRYPTED_FLAG, FILES, SECRET, encrypt, is_prompt
from sfx_maker import (CLOSE, SAMPLE, TITLE, UNZIP, Session, build, contents, make_sfx, write_tree)


UNSAFE = "Unsafe file name in Zip file: ../escaped.txt"
NO_DRIVE = "Drive Q is not a valid drive, unzip operation cancelled."


def unsafe_name(exe, target):
    """Renames the entry aa/escaped.txt to ../escaped.txt in its local header,
    where the stub reads it (the builder refuses such a name)."""
    data = exe.read_bytes()
    assert data.count(b"aa/escaped.txt") == 2  # local and central header
    exe.write_bytes(data.replace(b"aa/escaped.txt", b"../escaped.txt", 1))


def older_guide(exe, target):
    """A file of the archive already in the target folder."""
    (target / "docs").mkdir(parents=True)
    (target / "docs/guide.txt").write_bytes(b"older guide")


# (name, files, flags, the AUTO switch's folder (None: the one built in),
#  what happens to the file before it runs, the boxes in order with the
#  button pressed, the expected exit code)
RUNS = [
    ("completed", SAMPLE, 0, None, None, [], 0),
    # Named like an installer: the manifest (asInvoker) keeps it from being
    # taken for one, and it starts and runs as any other name does.
    pytest.param("setup", SAMPLE, 0, None, None, [], 0,
                 marks=pytest.mark.not_in_lane("runs as the completed case does")),
    ("unsafe name", {"aa/escaped.txt": b"x\n", "b.txt": b"b\n"}, 0, None, unsafe_name,
     [(UNSAFE, "OK")], 2),
    pytest.param("invalid drive", SAMPLE, 0, "Q:\\out", None, [(NO_DRIVE, "OK")], 2,
                 marks=pytest.mark.not_in_lane("exit code 2 as for the unsafe name")),
    ("cancel at the overwrite question", SAMPLE, 0, None, older_guide,
     [("already exists.  Overwrite file?", "Cancel")], 1),
]


@pytest.mark.parametrize("name,files,flags,folder,prepare,boxes,code", RUNS,
                         ids=[r.values[0] if hasattr(r, "marks") else r[0] for r in RUNS])
def test_unattended_run(wine, workdir, name, files, flags, folder, prepare, boxes, code):
    target = workdir / "out"
    exe = make_sfx(workdir, files, name=name.replace(" ", "-") + ".exe", flags=flags)
    if prepare:
        prepare(exe, target)
    with Session(wine, exe, args=["/auto", folder or wine.windows_path(target)],
                 expect_dialog=False) as s:
        for text, button in boxes:
            box, read = s.box()
            assert text in read["text"]
            s.answer(box, button)
        assert s.wait_exit() == code
    if code == 0:
        assert contents(target) == files
    assert not (workdir / "escaped.txt").exists()


def test_closing_the_dialog_without_a_run_exits_0(wine, workdir):
    exe = make_sfx(workdir, SAMPLE, name="close.exe")
    with Session(wine, exe) as s:
        s.close_dialog()


@pytest.mark.parametrize("then, code", [
    pytest.param("close", 1, marks=pytest.mark.not_in_lane("the prompt's count as in the unzip case")),
    ("unzip", 0)])
def test_a_cancelled_password_prompt_counts_until_a_run_completes(wine, workdir, then, code):
    """Unattended, the prompt comes first; Cancel leaves the dialog open. A
    run that completes afterwards is the last outcome; without one, the user
    stopped."""
    source = write_tree(workdir / "src", FILES)
    archive = encrypt(source, workdir / "enc.zip", "infozip")
    target = workdir / "out"
    exe = build(archive, workdir / f"enc-{then}.exe", flags=ENCRYPTED_FLAG)
    with Session(wine, exe, args=["/auto", wine.windows_path(target)],
                 caption=f"{TITLE} - enc-{then}.exe") as s:
        prompt = wine.wait_for_window(is_prompt, pid=s.process.pid)
        wine.press(prompt, "Cancel")
        wine.wait_until_gone(prompt)
        if then == "unzip":
            wine.press(s.dialog, UNZIP)
            prompt = wine.wait_for_window(is_prompt, pid=s.process.pid)
            wine.type_text(prompt, SECRET)
            wine.send_key(prompt, "enter")
            wine.wait_until_gone(prompt)
            # Unattended: a whole run closes the dialog without a box.
        else:
            wine.press(s.dialog, CLOSE)
        assert s.wait_exit() == code
    if then == "unzip":
        assert contents(target) == FILES


def test_auto_into_a_folder_below_one_wine_cannot_list(wine, workdir):
    """Wine lists nothing in the host's /dev: a search for Z:\\dev or
    Z:\\dev\\shm finds nothing, and creating either fails because it is
    there. Each counts as made, and the run extracts below them."""
    shm = Path("/dev/shm")
    if not (shm.is_dir() and os.access(shm, os.W_OK)):
        pytest.skip("this machine has no /dev/shm to write in")
    exe = make_sfx(workdir, SAMPLE, name="below-dev.exe")
    host = Path(tempfile.mkdtemp(prefix="tolvex-", dir=shm))
    try:
        with Session(wine, exe, args=["/auto", rf"Z:\dev\shm\{host.name}\out"],
                     expect_dialog=False) as s:
            assert s.wait_exit() == 0
        assert contents(host / "out") == SAMPLE
    finally:
        shutil.rmtree(host)
