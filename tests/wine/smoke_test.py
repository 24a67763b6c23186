"""Smoke test: the built stub starts under Wine, shows its command tail in a
message box and exits with code 0."""
import shutil

import harness

CAPTION = "Tolvex Self-Extractor"


def test_stub_shows_the_command_tail_and_exits_0_after_ok(wine, workdir):
    exe = workdir / "smoke.exe"
    shutil.copyfile(harness.STUB, exe)
    process = wine.start(exe, command_line=f'"{wine.windows_path(exe)}" hello "big world"')
    try:
        box = process.wait_for_window(CAPTION)
        wine.screenshot("smoke-command-tail")
        assert box["class"] == "#32770"
        read = wine.message_box(box)
        assert read["text"] == 'hello "big world"'
        assert read["buttons"] == ["OK"]
        assert process.running
        wine.press(box, "OK")
        assert process.wait(timeout=20) == 0
    finally:
        process.kill()


def test_stub_without_a_tail_exits_0_at_once(wine, workdir):
    exe = workdir / "quiet.exe"
    shutil.copyfile(harness.STUB, exe)
    # An unquoted name followed by nothing but blanks is an empty tail too.
    for line in (f'"{wine.windows_path(exe)}"', f"{wine.windows_path(exe)}   "):
        assert wine.run(exe, command_line=line, timeout=20) == 0
