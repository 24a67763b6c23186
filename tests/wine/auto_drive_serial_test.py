"""The AUTO switch with a target folder on a mapped drive: the self-extractor
extracts without a result box and closes itself. Mapping a drive restarts
the Wine environment, so this file runs alone (see harness.Wine.map_drive)."""
import pytest

from sfx_maker import SAMPLE, Session, contents, make_sfx

pytestmark = pytest.mark.not_in_lane("drive mapping, not 32-bit code")


def test_auto_switch_with_a_folder_extracts_and_closes_without_a_box(wine, workdir):
    drive = workdir / "drive"
    drive.mkdir()
    letter = wine.map_drive(drive)
    try:
        exe = make_sfx(workdir, SAMPLE, name="auto.exe", folder="C:\\x")
        with Session(wine, exe, args=["/auto", rf"{letter}:\unpacked"], expect_dialog=False) as s:
            assert s.wait_exit() == 0  # a result box would keep it open
        assert contents(drive / "unpacked") == SAMPLE
    finally:
        wine.unmap_drive(letter)
