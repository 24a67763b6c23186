"""Installer mode, end to end: a self-extractor built with --run unpacks into
a new private folder, starts the program from there, waits for it, exits
with its exit code and deletes the folder.

The program is a small Windows program built beside the stub
(tools/winspy/installer_probe.c): it writes down its command line, its current folder and the folder
it was started from, can hold on until the test lets it go, and exits with
the code it is told."""
import os
from pathlib import Path

import pytest

import harness
from sfx_maker import (FOLDER, INTRO, OVERWRITE, BROWSE, UNZIP, TITLE, build, is_main_dialog,
                       wait_for, write_tree, zip_tree)


CANNOT_START = "Cannot start bin\\probe.exe."


@pytest.fixture(scope="module")
def probe():
    return (harness.STUB.parent / "installer_probe.exe").read_bytes()


def installer(workdir, program, run, extra=(), name="setup.exe"):
    """A self-extractor of bin/probe.exe (the bytes program) and a data file,
    built with --run run."""
    source = write_tree(workdir / f"src-{Path(name).stem}",
                        {"bin/probe.exe": program, "bin/data/readme.txt": b"read me\n"})
    archive = zip_tree(source, workdir / f"{Path(name).stem}.zip")
    return build(archive, workdir / name, extra=["--run", run] + list(extra))


def read_record(path):
    return dict(line.split("=", 1) for line in path.read_text().splitlines())


def probe_env(wine, workdir, code=0, **more):
    env = {"PROBE_RECORD": wine.windows_path(workdir / "record.txt"), "PROBE_EXIT": str(code)}
    env.update({f"PROBE_{k.upper()}": v for k, v in more.items()})
    return env


@pytest.mark.parametrize("code", [0, 7, 255, 123456789])
def test_the_programs_exit_code_and_arguments_are_handed_on(wine, workdir, probe, code):
    exe = installer(workdir, probe, 'bin\\probe.exe "with space" %* --end')
    process = wine.start(exe, ["/auto", 'a "b c"', 'd"e'], env=probe_env(wine, workdir, code))
    assert process.wait() == code
    record = read_record(workdir / "record.txt")
    # Started by its full path in the folder it was unpacked into, with that
    # folder (not the program's own subfolder) as its current one.
    folder = record["cwd"].rstrip("\\")
    assert record["folder"] == folder + "\\bin"
    # The self-extractor's own arguments, after its /auto, as they were given.
    own = wine.command_line(exe, ["/auto", 'a "b c"', 'd"e']).split("/auto ", 1)[1]
    assert record["line"] == f'"{folder}\\bin\\probe.exe" "with space" {own} --end'
    # Unpacked into a folder of its own under the temporary folder, gone afterwards.
    assert Path(folder.replace("\\", "/")).name.startswith("tvx")
    assert not wine.host_path(folder).exists()


def test_keep_leaves_the_folder_with_the_files(wine, workdir, probe):
    exe = installer(workdir, probe, "bin/probe.exe", extra=["--keep"])
    assert wine.run(exe, ["/auto"], env=probe_env(wine, workdir, 3)) == 3
    folder = wine.host_path(read_record(workdir / "record.txt")["cwd"])
    assert (folder / "bin" / "data" / "readme.txt").read_bytes() == b"read me\n"
    assert (folder / "bin" / "probe.exe").exists()


def test_a_damaged_entry_runs_nothing(wine, workdir, probe):
    exe = installer(workdir, probe, "bin/probe.exe")
    data = exe.read_bytes()
    at = data.index(b"read me\n")
    exe.write_bytes(data[:at] + b"READ ME\n" + data[at + 8:])
    process = wine.start(exe, ["/auto"], env=probe_env(wine, workdir))
    box = wine.wait_for_window(lambda w: w["caption"] == TITLE, pid=process.pid)
    assert "CRC" in wine.message_box(box)["text"] or "damaged" in wine.message_box(box)["text"]
    wine.press(box, 1)
    assert process.wait() == 2
    assert not (workdir / "record.txt").exists()


def test_unattended_it_shows_no_window_of_its_own(wine, workdir, probe):
    exe = installer(workdir, probe, "bin/probe.exe")
    go = workdir / "go"
    process = wine.start(exe, ["/auto"],
                         env=probe_env(wine, workdir, 5, hold=wine.windows_path(go)))
    # The program runs (and holds on): the self-extractor waits for it.
    wait_for(lambda: (workdir / "record.txt").exists())
    assert process.running
    assert process.windows() == []
    go.write_text("go")
    assert process.wait() == 5
    assert not wine.host_path(read_record(workdir / "record.txt")["cwd"]).exists()


def test_a_program_that_cannot_start_is_named_and_the_exit_code_is_2(wine, workdir):
    exe = installer(workdir, b"this is not a program\n", "bin/probe.exe")
    process = wine.start(exe, ["/auto"], env=probe_env(wine, workdir))
    box = wine.wait_for_window(lambda w: w["caption"] == TITLE, pid=process.pid)
    assert wine.message_box(box)["text"] == CANNOT_START
    wine.press(box, 1)
    assert process.wait() == 2


def test_the_dialog_asks_no_folder_and_installs(wine, workdir, probe):
    exe = installer(workdir, probe, "bin/probe.exe")
    go = workdir / "go"
    process = wine.start(exe, env=probe_env(wine, workdir, 9, hold=wine.windows_path(go)))
    dialog = wine.wait_for_window(is_main_dialog, pid=process.pid)
    controls = {c["id"]: c for c in wine.controls(dialog)}
    for hidden in (FOLDER, BROWSE, OVERWRITE):
        assert hidden not in controls or not controls[hidden]["visible"]
    assert controls[UNZIP]["text"] == "&Install"
    assert "bin\\probe.exe" not in controls[INTRO]["text"]
    assert "probe.exe" in controls[INTRO]["text"]
    wine.press(dialog, UNZIP)
    wait_for(lambda: (workdir / "record.txt").exists())
    # While the program runs the dialog is there, answering, and takes no input.
    shown = wine.window(dialog)
    assert shown is not None and shown["enabled"] is False
    go.write_text("go")
    assert process.wait() == 9


def test_a_link_planted_while_the_program_runs_is_not_followed(wine, workdir, probe):
    """While the program runs, links to a folder outside are planted in the
    folder. Wine's CreateSymbolicLinkA makes nothing (Wine 8), so they are
    symbolic links made on the host, which Wine shows as links (reparse
    points). The clean-up never enters them, so what they lead to stays. Wine
    8 cannot remove such a link (RemoveDirectoryA and DeleteFileA both fail on
    it), so the links alone stay behind here; on Windows a junction goes as
    the link. Wine's DeleteFileA on a link to a file deletes the file it
    leads to, which Windows never does: that case, and the removal of links,
    are tested on the host layer
    (Installer.TheCleanUpRemovesALinkAsTheLinkAndNeverWhatItLeadsTo)."""
    outside = workdir / "outside"
    (outside / "deeper").mkdir(parents=True)
    (outside / "keep.txt").write_text("keep")
    (outside / "deeper" / "keep.txt").write_text("keep")
    exe = installer(workdir, probe, "bin/probe.exe")
    go = workdir / "go"
    process = wine.start(exe, ["/auto"], env=probe_env(wine, workdir, hold=wine.windows_path(go)))
    wait_for(lambda: (workdir / "record.txt").exists())
    folder = wine.host_path(read_record(workdir / "record.txt")["cwd"])
    os.symlink(outside, folder / "link")
    os.symlink(outside, folder / "bin" / "data" / "link")
    go.write_text("go")
    assert process.wait() == 0
    assert (outside / "keep.txt").read_text() == "keep"
    assert (outside / "deeper" / "keep.txt").read_text() == "keep"
    # Whatever is left in the folder is a link: every file went.
    left = [p for p in folder.rglob("*") if not p.is_symlink() and not p.is_dir()] \
        if os.path.lexists(folder) else []
    assert left == []
