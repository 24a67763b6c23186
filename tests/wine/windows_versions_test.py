"""One table of the Windows versions Wine can report: on each the dialog
opens with the controls that version should have (Browse only with the new
shell, from Windows 95 and NT 4 on) and an archive extracts. The 32-bit stub
runs on all of them; its 64-bit twin only where 64-bit Windows exists (XP x64
and later)."""
import pytest

import harness
from sfx_maker import BROWSE, SAMPLE, UNZIP, Session, contents, make_sfx



# (version, Browse present, the stubs that run there)
# The emulated 32-bit lane keeps the ends and one of each family between.
BETWEEN = pytest.mark.not_in_lane("a version between two the lane keeps")
VERSIONS = [
    pytest.param("win95", True, {"stub"}, id="win95"),
    pytest.param("win98", True, {"stub"}, id="win98", marks=BETWEEN),
    pytest.param("nt351", False, {"stub"}, id="nt351"),
    pytest.param("nt40", True, {"stub"}, id="nt40", marks=BETWEEN),
    pytest.param("winxp", True, {"stub"}, id="winxp", marks=BETWEEN),
    pytest.param("winxp64", True, {"stub", "stub64"}, id="winxp64", marks=BETWEEN),
    pytest.param("win7", True, {"stub", "stub64"}, id="win7", marks=BETWEEN),
    pytest.param("win10", True, {"stub", "stub64"}, id="win10"),
]


@pytest.mark.parametrize("version,browse,stubs", VERSIONS)
def test_dialog_and_extraction_on_each_version(wine, workdir, version, browse, stubs):
    if harness.KIND not in stubs:
        pytest.skip(f"no {version} for the {harness.KIND}")
    target = workdir / "out"
    name = f"ver-{version}.exe"
    exe = make_sfx(workdir, SAMPLE, name=name, folder=wine.windows_path(target))
    wine.set_windows_version(version, exe_name=name)
    with Session(wine, exe) as s:
        c = s.controls()
        assert (BROWSE in c and c[BROWSE]["visible"]) == browse
        assert c[UNZIP]["visible"] and c[UNZIP]["enabled"]
        wine.press(s.dialog, UNZIP)
        s.expect_success(len(SAMPLE))
        s.close_dialog()
    assert contents(target) == SAMPLE
