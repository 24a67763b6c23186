"""A DLL planted beside a self-extractor -- in a downloads folder, say -- is
never loaded: not by the self-extractor, not by a system DLL on its behalf.

Each planted DLL is ours, built beside the stub under test for its machine;
when it is loaded, its DllMain leaves a marker file beside it
(<name>.dll.loaded). Wine is told to prefer native DLLs of those names, so it
takes a file it finds on its search path over its own. The stub's test-only
variant without the DLL-search protections shows that the planting works: the
same files are loaded there."""
import shutil
import sys

import pytest

import harness
from sfx_maker import FOLDER, SAMPLE, UNZIP, Session, contents, make_sfx

sys.path.insert(0, str(harness.SOURCE_DIR / "tests" / "pe"))
import pe_file  # noqa: E402

pytestmark = pytest.mark.skipif(not harness.BUILDER.exists(), reason="no tolvex-build")

# The stub under test built without its DLL-search protections (test-only).
UNRESTRICTED = harness.STUB.with_name(harness.STUB.stem + "-unrestricted.exe")

# Names that the stub loads itself (the shell) or that system DLLs load for a
# program on its behalf (themes, desktop composition, version information,
# cryptography).
PLANTED = ("shell32", "uxtheme", "version", "dwmapi", "cryptbase")


@pytest.fixture(scope="module")
def marker_dll():
    """The marker DLL for the stub under test (tools/winspy/marker_dll.c),
    built beside it."""
    return harness.STUB.parent / "marker.dll"


def loaded_before_any_code(wine, exe):
    """The DLLs Wine's loader brings in before a program's first instruction:
    the program's imports and, from the prefix's system folder, theirs in turn.
    Nothing a program does can keep these from its own folder. Wine's user32
    imports version.dll (Windows' does not), so version.dll is among them."""
    system = wine.prefix / "drive_c" / "windows" / "system32"
    files = {p.name.lower(): p for p in system.iterdir()}
    pending = [name.lower() for name in pe_file.parse(exe.read_bytes()).imports()]
    seen = set()
    while pending:
        name = pending.pop()
        if name in seen:
            continue
        seen.add(name)
        if name in files:
            try:
                pending += [n.lower() for n in pe_file.parse(files[name].read_bytes()).imports()]
            except ValueError:  # not a PE file: nothing more to follow
                pass
    return {name[:-4] for name in seen if name.endswith(".dll")}


def plant(wine, folder, marker_dll, spare=()):
    """Puts a marker DLL under each name the stub can keep out beside the
    self-extractor (but those in spare); returns the environment that makes
    Wine prefer them."""
    names = [n for n in PLANTED if n not in loaded_before_any_code(wine, harness.STUB)]
    left_out = sorted(set(PLANTED) - set(names))
    if left_out:
        print(f"not planted, loaded by Wine before any code of the program: {left_out}")
    assert {"shell32", "uxtheme", "dwmapi"} <= set(names)
    names = [n for n in names if n not in spare]
    for name in names:
        shutil.copyfile(marker_dll, folder / f"{name}.dll")
    overrides = wine.env["WINEDLLOVERRIDES"] + ";" + ",".join(names) + "=n,b"
    return dict(WINEDLLOVERRIDES=overrides)


def markers(folder):
    return sorted(p.name[: -len(".dll.loaded")].lower() for p in folder.glob("*.loaded"))


def test_dialog_and_unzip_load_no_planted_dll(wine, workdir, marker_dll):
    exe = make_sfx(workdir, SAMPLE, name="download.exe", folder="C:\\x")
    env = plant(wine, workdir, marker_dll)
    target = workdir / "out"
    with Session(wine, exe, env=env) as s:
        wine.set_text(s.dialog, FOLDER, wine.windows_path(target))
        wine.press(s.dialog, UNZIP)
        s.expect_success(len(SAMPLE))
        s.close_dialog()
    assert contents(target) == SAMPLE
    assert markers(workdir) == []


def test_unattended_run_loads_no_planted_dll(wine, workdir, marker_dll):
    exe = make_sfx(workdir, SAMPLE, name="download.exe", folder="C:\\x")
    env = plant(wine, workdir, marker_dll)
    target = workdir / "out"
    assert wine.run(exe, ["/auto", wine.windows_path(target)], env=env) == 0
    assert contents(target) == SAMPLE
    assert markers(workdir) == []


def test_without_the_protections_planted_dlls_are_loaded(wine, workdir, marker_dll):
    # The check above can fail: the same planting on the test-only variant.
    exe = make_sfx(workdir, SAMPLE, name="download.exe", folder="C:\\x", stub=UNRESTRICTED)
    # The common controls of version 6 (the manifest) draw through the theme
    # library: a marker in its place would keep this variant from drawing its
    # dialog at all, and one planted DLL loaded is the proof wanted here.
    env = plant(wine, workdir, marker_dll, spare=("uxtheme",))
    target = workdir / "out"
    assert wine.run(exe, ["/auto", wine.windows_path(target)], env=env) == 0
    assert contents(target) == SAMPLE
    found = markers(workdir)
    print(f"loaded from the self-extractor's folder: {found}")
    assert "shell32" in found
