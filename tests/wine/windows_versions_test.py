"""One table of the Windows versions Wine can report: on each the dialog
opens with the controls that version should have (Browse only with the new
shell, from Windows 95 and NT 4 on) and an archive extracts. The 32-bit stub
runs on all of them; its 64-bit twin only where 64-bit Windows exists (XP x64
and later)."""
import pytest

import harness
from sfx_maker import BROWSE, SAMPLE, UNZIP, Session, contents, make_sfx



# (version, Browse present, the stubs that run there)
VERSIONS = [
    ("win95", True, {"stub"}),
    ("win98", True, {"stub"}),
    ("nt351", False, {"stub"}),
    ("nt40", True, {"stub"}),
    ("winxp", True, {"stub"}),
    ("winxp64", True, {"stub", "stub64"}),
    ("win7", True, {"stub", "stub64"}),
    ("win10", True, {"stub", "stub64"}),
]


@pytest.mark.parametrize("version,browse,stubs", VERSIONS, ids=[v[0] for v in VERSIONS])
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
