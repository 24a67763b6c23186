"""The main dialog of a built self-extractor under Wine, read and driven from
inside Wine: how it opens, attended and unattended runs, abandoned runs, the
abort question of the extraction pump, and the progress meter."""
import os
import struct
import zipfile

import pytest

from sfx_maker import (BROWSE, CLOSE, FOLDER, HIDDEN_BOX, INTRO, METER, OVERWRITE, SAMPLE, STATUS,
                       SUCCESS, TITLE, UNZIP, Session, build, contents, make_sfx, write_tree,
                       zip_tree)


INTRO_TEXT = "To unzip all files in %s to the specified folder press the Unzip button."


# ---- the dialog as it opens ----

def test_dialog_opens_with_caption_intro_folder_and_focus(wine, workdir):
    exe = make_sfx(workdir, SAMPLE, name="sample.exe", folder=r"C:\Unpacked\Here")
    with Session(wine, exe) as s:
        assert s.dialog["caption"] == f"{TITLE} - sample.exe"
        c = s.controls()
        assert c[INTRO]["text"] == INTRO_TEXT % "sample.exe"
        assert c[FOLDER]["text"] == r"C:\Unpacked\Here"
        assert c[FOLDER]["focused"]
        assert c[OVERWRITE]["checked"] == 0
        assert not c[HIDDEN_BOX]["visible"]
        assert not c[METER]["visible"]
        assert c[STATUS]["visible"] and c[STATUS]["text"] == ""
        assert c[BROWSE]["visible"]
        assert c[UNZIP]["default"] and c[UNZIP]["enabled"]
        assert c[103]["text"] == ""
        s.screenshot("main-dialog")
        s.close_dialog()


@pytest.mark.parametrize("stem,quoted", [("a" * 20, True), pytest.param(
    "b" * 21, False, marks=pytest.mark.not_in_lane("the same rule's other side"))])
def test_intro_names_the_file_up_to_24_characters(wine, workdir, stem, quoted):
    name = stem + ".exe"  # 24 and 25 characters
    exe = make_sfx(workdir, SAMPLE, name=name, folder="C:\\x")
    with Session(wine, exe) as s:
        assert s.dialog["caption"] == f"{TITLE} - {name}"
        intro = s.control(INTRO)["text"]
        assert intro == INTRO_TEXT % (name if quoted else "this self-extractor file")


@pytest.mark.parametrize("caption,expected", [
    ("My Product 2.0", "My Product 2.0"),
    pytest.param(None, "Setup", marks=pytest.mark.not_in_lane("the same rule's other side"))])
def test_setup_flag_replaces_the_caption(wine, workdir, caption, expected):
    flags = 0x40000 | (0x10 if caption else 0)
    exe = make_sfx(workdir, SAMPLE, name="setup.exe", folder="C:\\x", flags=flags, caption=caption)
    with Session(wine, exe, caption=expected) as s:
        assert s.dialog["caption"] == expected


@pytest.mark.parametrize("flags,checked", [
    (0, 0), pytest.param(0x2, 1, marks=pytest.mark.not_in_lane("the same rule's other side"))])
def test_overwrite_box_starts_from_flag_2(wine, workdir, flags, checked):
    exe = make_sfx(workdir, SAMPLE, name=f"ow{flags}.exe", folder="C:\\x", flags=flags)
    with Session(wine, exe) as s:
        assert s.control(OVERWRITE)["checked"] == checked


def test_folder_dot_is_the_executables_folder(wine, workdir):
    exe = make_sfx(workdir, SAMPLE, name="dot.exe", folder=".")
    with Session(wine, exe) as s:
        assert s.control(FOLDER)["text"].lower() == wine.windows_path(workdir).lower()


@pytest.mark.not_in_lane("folder rules; the executable's folder stays")
def test_empty_folder_starts_from_tmp(wine, workdir):
    _, out = wine.call(["wine", "cmd", "/c", "echo %TMP%"])
    tmp = out.strip().splitlines()[-1].strip().rstrip("\\")
    exe = make_sfx(workdir, SAMPLE, name="tmp.exe")  # no text header: no folder
    with Session(wine, exe) as s:
        assert s.control(FOLDER)["text"] == tmp


@pytest.mark.not_in_lane("windows_versions shows it on NT 3.51 in the lane")
def test_browse_is_absent_under_nt351(wine, workdir):
    exe = make_sfx(workdir, SAMPLE, name="oldnt.exe", folder="C:\\x")
    wine.set_windows_version("nt351", exe_name="oldnt.exe")
    with Session(wine, exe) as s:
        c = s.controls()
        assert BROWSE not in c
        assert c[UNZIP]["visible"]


# ---- attended runs ----

def test_unzip_with_an_empty_folder_reports_message_17_and_stays(wine, workdir):
    exe = make_sfx(workdir, SAMPLE, name="nofolder.exe", folder="C:\\x")
    with Session(wine, exe) as s:
        wine.set_text(s.dialog, FOLDER, "")
        wine.press(s.dialog, UNZIP)
        box, read = s.box()
        assert read["text"] == "No folder specified." and read["buttons"] == ["OK"]
        s.answer(box, "OK")
        c = s.controls()
        assert c[UNZIP]["enabled"] and c[CLOSE]["default"] and not c[UNZIP]["default"]
        assert s.process.running


def test_attended_run_reports_the_count_and_a_second_run_counts_afresh(wine, workdir):
    exe = make_sfx(workdir, SAMPLE, name="attended.exe", folder="C:\\x")
    target = workdir / "out"
    with Session(wine, exe) as s:
        wine.set_text(s.dialog, FOLDER, wine.windows_path(target))
        for run in range(2):
            if run == 1:
                wine.press(s.dialog, OVERWRITE)  # tick: no overwrite questions
            wine.press(s.dialog, UNZIP)
            assert s.expect_success(len(SAMPLE))["buttons"] == ["OK"]
            c = s.controls()
            assert c[STATUS]["text"] == SUCCESS % len(SAMPLE)
            # The meter is gone after the run. The status line stays in view
            # unless the run lasted the 500 ms that show the meter in its
            # place (it then stays hidden), which an idle machine never
            # reaches with this small archive and an emulated or busy one may.
            assert not c[METER]["visible"]
            assert c[CLOSE]["default"] and not c[UNZIP]["default"] and c[UNZIP]["enabled"]
            assert contents(target) == SAMPLE
        wine.send_key(s.dialog, "enter")  # Enter now means Close
        assert s.wait_exit() == 0


# ---- unattended runs ----

@pytest.mark.not_in_lane("unattended runs are exit_codes' cases in the lane")
def test_flag_0x200_runs_unattended_and_noauto_overrides_it(wine, workdir):
    target = workdir / "out"
    exe = make_sfx(workdir, SAMPLE, name="flag200.exe", folder=wine.windows_path(target),
                   flags=0x200)
    with Session(wine, exe, expect_dialog=False) as s:
        assert s.wait_exit() == 0
    assert contents(target) == SAMPLE

    other = workdir / "other"
    with Session(wine, exe, args=["/noauto"]) as s:
        wine.set_text(s.dialog, FOLDER, wine.windows_path(other))
        assert not other.exists() and s.process.running  # nothing started by itself
        wine.press(s.dialog, UNZIP)
        s.expect_success(len(SAMPLE))
        assert s.process.running  # attended: the dialog stays after the run
        s.close_dialog()
    assert contents(other) == SAMPLE


# ---- abandoned runs ----

def test_cancel_at_the_overwrite_question_ends_the_dialog_with_exit_1(wine, workdir):
    target = workdir / "out"
    (target / "docs").mkdir(parents=True)
    (target / "docs/guide.txt").write_bytes(b"older guide")
    exe = make_sfx(workdir, SAMPLE, name="cancel.exe", folder=wine.windows_path(target))
    with Session(wine, exe) as s:
        wine.press(s.dialog, UNZIP)
        box, read = s.box()
        assert "already exists.  Overwrite file?" in read["text"]
        assert [b.replace("&", "") for b in read["buttons"]] == ["Yes", "No", "Cancel"]
        wine.press(box, "Cancel")
        assert s.wait_exit() == 1  # the user stopped
    assert (target / "docs/guide.txt").read_bytes() == b"older guide"


def corrupt_first_crc(path):
    """Flips the CRC-32 of the first entry in its local and central header, in
    a ZIP archive or in a built file (whose offsets count from its start)."""
    data = bytearray(path.read_bytes())
    with zipfile.ZipFile(path) as z:
        info = z.infolist()[0]
        central = z.start_dir
    bad = struct.pack("<I", info.CRC ^ 0x5A5A5A5A)
    data[info.header_offset + 14:info.header_offset + 18] = bad
    data[central + 16:central + 20] = bad
    path.write_bytes(bytes(data))
    return info.filename


def test_crc_error_aborts_the_run_and_the_written_file_stays(wine, workdir):
    source = write_tree(workdir / "src", {"first.txt": b"first file\n" * 50, "second.txt": b"2\n"})
    archive = zip_tree(source, workdir / "good.zip", "python", deflate=False)
    target = workdir / "out"
    # Damaged after the build: the builder refuses an archive whose CRC lies.
    exe = build(archive, workdir / "badcrc.exe", folder=wine.windows_path(target))
    name = corrupt_first_crc(exe)
    with Session(wine, exe) as s:
        wine.press(s.dialog, UNZIP)
        box, read = s.box()
        assert "Bad CRC" in read["text"]
        wine.press(box, "OK")
        assert s.wait_exit() == 2  # the run failed
    assert (target / name).read_bytes() == b"first file\n" * 50
    assert not (target / "second.txt").exists()


# ---- the abort question and the meter during a run ----

# Incompressible bytes, stored, make the executable 512 KiB or more, so the
# meter shows from the start. The many small files after them keep the run
# going for a second or two however fast the window system draws, so that
# a gesture posted behind the Unzip click arrives while the run is on.
BIG = 2 * 1024 * 1024
SMALL_FILES = 300


def long_sfx(workdir, name, **options):
    files = {"big/random.bin": os.urandom(BIG), "small.txt": b"small\n"}
    files.update({f"many/f{n:03}.txt": b"%d\n" % n for n in range(SMALL_FILES)})
    return make_sfx(workdir, files, name=name, deflate=False, **options), files


@pytest.mark.parametrize("gesture,answer", [
    pytest.param("click", "No", marks=pytest.mark.not_in_lane("a minute; the key and Yes stay")),
    ("key", "Yes")])
def test_click_or_key_during_a_run_asks_to_abort(wine, workdir, gesture, answer):
    target = workdir / "out"
    exe, files = long_sfx(workdir, f"abort-{gesture}.exe", folder=wine.windows_path(target))
    assert exe.stat().st_size >= 512 * 1024
    with Session(wine, exe) as s:
        intro = s.control(INTRO)["rect"]
        # Queued right behind the Unzip click, the gesture reaches the pump
        # after the first 2 KiB written, whatever the speed of the run.
        if gesture == "click":
            wine.press_then(s.dialog, UNZIP, "click", intro[0] + 5, intro[1] + 3)
        else:
            wine.press_then(s.dialog, UNZIP, "keys", "space")
        box, read = s.box()
        assert read["text"] == "Abort unzip operation?"
        assert [b.replace("&", "") for b in read["buttons"]] == ["Yes", "No"]
        assert s.default_button(box).replace("&", "") == "No"
        # The run waits for the answer: a large self-extractor shows the meter
        # from the start, in place of the status line.
        c = s.controls()
        assert c[METER]["visible"] and not c[STATUS]["visible"] and not c[UNZIP]["enabled"]
        s.screenshot(f"meter-mid-run-{gesture}")
        s.answer(box, answer)
        if answer == "No":
            s.expect_success(len(files))
            assert contents(target) == files
            c = s.controls()
            # After the run the meter is hidden again and the status line,
            # which holds the result, stays hidden.
            assert not c[METER]["visible"] and not c[STATUS]["visible"]
            assert c[STATUS]["text"] == SUCCESS % len(files)
            wine.press(s.dialog, CLOSE)
        # Yes abandons the run: the user stopped. No lets it complete.
        assert s.wait_exit() == (1 if answer == "Yes" else 0)
    if answer == "Yes":
        # The run ended where it was: the last entry never came.
        got = contents(target)
        assert 0 < len(got) < len(files) and "small.txt" not in got


@pytest.mark.not_in_lane("a long run, a minute under emulation; the abort question stays")
def test_close_box_during_a_run_ends_the_dialog_only_after_the_run(wine, workdir):
    target = workdir / "out"
    exe, files = long_sfx(workdir, "closebox.exe", folder=wine.windows_path(target))
    with Session(wine, exe) as s:
        # The system's close command, queued behind the click, is no attention
        # message: the pump lets it through, and Close only marks the dialog
        # as ending.
        wine.press_then(s.dialog, UNZIP, "sysclose")
        box, read = s.box()
        assert read["text"] == SUCCESS % len(files)
        assert contents(target) == files
        wine.press(box, "OK")
        assert s.wait_exit() == 0


# ---- unattended, with no folder to be found ----

def query_environment(wine, name):
    """(type, value) of HKCU\\Environment\\name as reg prints it, or None."""
    _, out = wine.reg("query", r"HKCU\Environment", "/v", name, check=False)
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[0] == name:
            return parts[1], parts[2].strip()
    return None


def set_environment(wine, name, kind, value):
    wine.reg("add", r"HKCU\Environment", "/v", name, "/t", kind, "/d", value, "/f")


@pytest.mark.not_in_lane("message 17 shows in the attended case the lane keeps")
def test_unattended_without_a_folder_reports_message_17_and_waits(wine, workdir):
    # No default folder: TMP and TEMP too long to use, and the Windows folder's
    # TEMP taken by a file. Everything is put back afterwards.
    saved = {name: query_environment(wine, name) for name in ("TMP", "TEMP")}
    windows_temp = wine.host_path(r"C:\windows\temp")
    parked = windows_temp.with_name("temp.parked-by-test")
    exe = make_sfx(workdir, SAMPLE, name="nowhere.exe", flags=0x200)
    try:
        for name in saved:
            set_environment(wine, name, "REG_SZ", "C:\\" + "x" * 300)
        windows_temp.rename(parked)
        windows_temp.write_text("a file where the folder was\n")
        with Session(wine, exe) as s:
            box, read = s.box()
            assert read["text"] == "No folder specified."
            s.answer(box, "OK")
            c = s.controls()
            assert c[FOLDER]["text"] == "" and c[UNZIP]["enabled"] and c[CLOSE]["default"]
            assert s.process.running  # waits for the user
            s.close_dialog()
    finally:
        if parked.exists():
            windows_temp.unlink(missing_ok=True)
            parked.rename(windows_temp)
        for name, value in saved.items():
            if value:
                set_environment(wine, name, *value)
