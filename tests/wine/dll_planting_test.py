"""A DLL planted beside a self-extractor -- in a downloads folder, say -- is
never loaded: not by the self-extractor, not by a system DLL on its behalf.

Each planted DLL is ours, built here with mingw-w64 for the stub under test;
when it is loaded, its DllMain leaves a marker file beside it
(<name>.dll.loaded). Wine is told to prefer native DLLs of those names, so it
takes a file it finds on its search path over its own. The stub's test-only
variant without the DLL-search protections shows that the planting works: the
same files are loaded there."""
import shutil
import subprocess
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

COMPILERS = {"stub": ("i686-w64-mingw32-gcc", "_DllMain@12"),
             "stub64": ("x86_64-w64-mingw32-gcc", "DllMain")}

MARKER_DLL = r"""
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    char path[MAX_PATH + 8];
    DWORD length;
    HANDLE marker;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    length = GetModuleFileNameA(instance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    lstrcatA(path, ".loaded");
    marker = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    return TRUE;
}
"""



@pytest.fixture(scope="module")
def marker_dll():
    """The marker DLL for the stub under test: no C runtime, KERNEL32 only."""
    folder = harness.BUILD_DIR / "wine-work" / harness.KIND / "marker-dll"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    (folder / "marker.c").write_text(MARKER_DLL)
    compiler, entry = COMPILERS[harness.KIND]
    subprocess.run([compiler, "-shared", "-Os", "-s", "-nostdlib", "-nostartfiles",
                    f"-Wl,-e,{entry}", "-o", "marker.dll", "marker.c", "-lkernel32"],
                   cwd=folder, check=True, timeout=120)
    return folder / "marker.dll"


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


def plant(wine, folder, marker_dll):
    """Puts a marker DLL under each name the stub can keep out beside the
    self-extractor; returns the environment that makes Wine prefer them."""
    names = [n for n in PLANTED if n not in loaded_before_any_code(wine, harness.STUB)]
    left_out = sorted(set(PLANTED) - set(names))
    if left_out:
        print(f"not planted, loaded by Wine before any code of the program: {left_out}")
    assert {"shell32", "uxtheme", "dwmapi"} <= set(names)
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
    env = plant(wine, workdir, marker_dll)
    target = workdir / "out"
    assert wine.run(exe, ["/auto", wine.windows_path(target)], env=env) == 0
    assert contents(target) == SAMPLE
    found = markers(workdir)
    print(f"loaded from the self-extractor's folder: {found}")
    assert "shell32" in found
