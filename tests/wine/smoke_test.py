"""Smoke test: the stub starts under Wine, runs its start-up checks, shows
one box and exits with code 0 -- as built by tolvex-build (-info shows the
information text) and as the bare stub that no builder has completed."""
import shutil
import subprocess

import pytest

import harness

pytestmark = pytest.mark.not_in_lane("every other file starts and runs the stub as this one does")

CAPTION = "Tolvex Self-Extractor"
DAMAGED_TEXT = ("Zip file is damaged, truncated, or has been changed since it was created.   "
                "If you downloaded this file, try downloading again.")


def show_one_box(wine, exe, line):
    """Runs exe with the command line, reads its one box, presses OK and
    returns (box, exit code)."""
    process = wine.start(exe, command_line=line)
    try:
        box = process.wait_for_window(CAPTION)
        assert box["class"] == "#32770"
        read = wine.message_box(box)
        assert process.running
        wine.press(box, "OK")
        return read, process.wait()
    finally:
        process.kill()


@pytest.mark.skipif(not harness.BUILDER.exists(), reason="no tolvex-build")
def test_built_file_shows_its_info_text_and_exits_0_after_ok(wine, workdir):
    (workdir / "a.txt").write_text("smoke\n")
    subprocess.run(["zip", "-q", "-X", "a.zip", "a.txt"], cwd=workdir, check=True, timeout=30)
    exe = workdir / "smoke.exe"
    subprocess.run([str(harness.BUILDER), "--stub", str(harness.STUB), "--info",
                    'hello "big world"', "-o", str(exe), str(workdir / "a.zip")],
                   check=True, timeout=60)
    read, code = show_one_box(wine, exe, f'"{wine.windows_path(exe)}" -info')
    wine.screenshot("smoke-info")
    assert read["text"] == 'hello "big world"'
    assert read["buttons"] == ["OK"]
    assert code == 0


def test_bare_stub_reports_damage_and_exits_2(wine, workdir):
    # No builder has patched it: its expected entry point is 0, so the
    # entry-point check fails right after the configuration loaded.
    exe = workdir / "bare.exe"
    shutil.copyfile(harness.STUB, exe)
    for line in (f'"{wine.windows_path(exe)}"', f"{wine.windows_path(exe)}   "):
        read, code = show_one_box(wine, exe, line)
        assert read["text"] == DAMAGED_TEXT
        assert code == 2


@pytest.mark.skipif(not harness.BUILDER.exists(), reason="no tolvex-build")
def test_stub_and_built_file_carry_the_icon_the_shell_shows(wine, workdir):
    # The icon lives in the data section (moved there after the link); the
    # loader and the shell find it through the data directory alone, in the
    # bare stub and after the builder has added its payload section.
    (workdir / "a.txt").write_text("icon\n")
    subprocess.run(["zip", "-q", "-X", "a.zip", "a.txt"], cwd=workdir, check=True, timeout=30)
    built = workdir / "icon.exe"
    subprocess.run([str(harness.BUILDER), "--stub", str(harness.STUB), "-o", str(built),
                    str(workdir / "a.zip")], check=True, timeout=60)
    bare = workdir / "bare.exe"
    shutil.copyfile(harness.STUB, bare)
    for exe in (bare, built):
        icons = wine.winspy("icons", wine.windows_path(exe))
        # Icon group 1: a 6-byte header and two 14-byte entries; the shell
        # extracts the large and the small image of the one icon.
        assert icons == {"loaded": True, "group": 34, "count": 1, "extracted": 2}, exe.name
