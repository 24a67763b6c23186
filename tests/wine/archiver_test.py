"""Run Tolvex, Help and About of a built self-extractor under Wine: the
archiver registered under HKEY_CLASSES_ROOT (set with wine reg add) is a
stand-in of our own (tools/winspy/archiver_stand_in.c, built beside the
stub) that records its command line; without the registration the
archiver-not-found message shows and the dialog stays."""
import shutil
import time

import pytest

import harness
from sfx_maker import SAMPLE, TITLE, Session, make_sfx


RUN_ARCHIVER, HELP, ABOUT = 113, 104, 112
KEY = r"HKCR\tolvex\shell\open\command"
NOT_FOUND_HEAD = "Tolvex not found on your system.\n\n"


@pytest.fixture
def stand_in(workdir):
    program = workdir / "standin.exe"
    shutil.copy(harness.STUB.parent / "archiver_stand_in.exe", program)
    return program


@pytest.fixture
def registration(wine):
    """Sets the archiver's open command (None removes it); removed afterwards."""
    def register(value):
        if value is None:
            wine.reg("delete", r"HKCR\tolvex", "/f", check=False)
        else:
            wine.reg("add", KEY, "/ve", "/d", value, "/f")
    yield register
    register(None)


# (registered value, where {standin} is the stand-in's Windows path; whether it starts)
CASES = [
    ("with a placeholder", "{standin} %1", True),
    ("quoted program path", '"{standin}" "%1"', True),
    pytest.param("no blank", "{standin}", True,
                 marks=pytest.mark.not_in_lane("the command line is split as with a placeholder")),
    ("not registered", None, False),
]


@pytest.mark.parametrize("what,value,starts", CASES,
                         ids=[c.values[0] if hasattr(c, "marks") else c[0] for c in CASES])
def test_run_tolvex_hands_the_file_to_the_registered_archiver(wine, workdir, stand_in,
                                                               registration, what, value, starts):
    exe = make_sfx(workdir, SAMPLE, name="handoff.exe", folder="C:\\x")
    program = wine.windows_path(stand_in)
    registration(value.format(standin=program) if value else None)
    record = stand_in.with_suffix(".txt")
    with Session(wine, exe) as s:
        wine.press(s.dialog, RUN_ARCHIVER)
        if starts:
            # The dialog ends once the archiver is started.
            assert s.wait_exit() == 0
        else:
            box, read = s.box()
            assert read["text"].startswith(NOT_FOUND_HEAD) and read["buttons"] == ["OK"]
            assert "http" not in read["text"] and "www." not in read["text"]
            s.answer(box, "OK")
            assert s.process.running
            s.close_dialog()
    if starts:
        deadline = time.monotonic() + harness.WAIT_TIMEOUT
        while not record.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        line = record.read_text()
        kept = f'"{program}" ' if value.startswith('"') else f"{program} "
        assert line == kept + f'"{wine.windows_path(exe)}"'
    else:
        assert not record.exists()


def test_help_names_the_whole_file_and_about_names_the_build(wine, workdir):
    name = "a-self-extractor-with-a-long-name.exe"  # longer than 24 characters
    exe = make_sfx(workdir, SAMPLE, name=name, folder="C:\\x")
    edition, build_number = (harness.BUILD_DIR / "generated/build_identity.txt").read_text().split()
    with Session(wine, exe) as s:
        wine.press(s.dialog, HELP)
        box, read = s.box()
        assert read["caption"] == TITLE and read["buttons"] == ["OK"]
        assert read["text"] == (
            f'To unzip all files in {name} press the "Unzip" button. Files will be unzipped to '
            'the folder specified in the "Unzip To Folder" field. This folder will be created '
            "if it does not exist.\n\nYou can also unzip this file with a standard zip utility "
            "like Tolvex or PKUNZIP.")
        s.answer(box, "OK")
        for _ in range(2):  # the same text every time
            wine.press(s.dialog, ABOUT)
            box, read = s.box()
            lines = read["text"].split("\n")
            assert lines[:3] == ["This self-extracting Zip file was created by",
                                 f"Tolvex Self-Extractor {edition}, build {build_number}", ""]
            assert len(lines) == 5 and all(lines[3:])
            s.answer(box, "OK")
        assert s.process.running
        s.close_dialog()
