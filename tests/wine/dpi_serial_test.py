"""The main dialog at 96, 144 and 192 dots per inch (Wine's LogPixels): the
stub declares itself aware of the screen's resolution, so Windows lays the
dialog out at the screen's own size -- its controls grow with the setting
and none runs past the dialog's edge -- instead of stretching a 96-dpi
picture. A picture of each goes to wine-artefacts/dialog-<dpi>-dpi.png (the
README shows them).

It changes the prefix's resolution, so it runs alone, and sets 96 again at
the end."""
import subprocess

import pytest

from sfx_maker import SAMPLE, UNZIP, Session, make_sfx

DESKTOP = r"HKCU\Control Panel\Desktop"
FONTS = r"HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts"


@pytest.fixture
def log_pixels(wine):
    def set_dpi(dpi):
        for key in (DESKTOP, FONTS):
            wine.reg("add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    yield set_dpi
    set_dpi(96)


def size(rect):
    left, top, right, bottom = rect
    return right - left, bottom - top


def test_the_dialog_grows_with_the_screen_and_nothing_is_cut_off(wine, workdir, log_pixels):
    exe = make_sfx(workdir, SAMPLE, name="sample.exe", folder=r"C:\Unpacked\Here")
    sizes = {}
    for dpi in (96, 144, 192):
        log_pixels(dpi)
        with Session(wine, exe) as s:
            width, height = size(s.dialog["rect"])
            controls = s.controls()
            for c in controls.values():
                if c["visible"]:
                    assert c["rect"][2] <= width and c["rect"][3] <= height, (dpi, c)
            sizes[dpi] = (width, size(controls[UNZIP]["rect"]))
            picture = wine.screenshot(f"dialog-{dpi}-dpi", window=s.dialog)
            subprocess.run(["convert", str(picture), "-colors", "64", str(picture)],
                           check=True, timeout=30)
            s.close_dialog()
    for dpi in (144, 192):
        scale = dpi / 96
        assert sizes[dpi][0] >= 0.9 * scale * sizes[96][0], sizes
        button, small_button = sizes[dpi][1], sizes[96][1]
        assert button[0] >= 0.9 * scale * small_button[0], sizes
        assert button[1] >= 0.9 * scale * small_button[1], sizes
