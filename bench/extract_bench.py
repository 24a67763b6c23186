#!/usr/bin/env python3
"""Extraction against unzip and 7-Zip: one self-extractor of a corpus of real
files (a few thousand, text and binaries, tens of MB), zipped by zip -9 and
turned into a self-extractor by tolvex-build, run under Wine on the stub this
machine can run (tests/wine/harness.py picks it), against `unzip -q -o` and
`7zz x` natively on the same archive. Every run unpacks into a fresh folder;
wall time, best of several runs. Wine (prefix, display, wineserver) is started
and warmed up before anything is timed.

The self-extractor runs with /auto twice over: attended, its dialog on the
screen with the meter painted as it moves; and unattended, started minimised
(nothing of it is painted), both through `start /wait`, so both pay the same
start-up. An idle self-extractor keeps Wine's desktop process up meanwhile.
The peak memory of the stub's Wine process (VmHWM) is read while it runs.

usage: extract_bench.py BUILD_DIR   (prints RATIO, TIME and MEMORY lines)"""
import os
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

BUILD = Path(sys.argv[1]).resolve()
SOURCE = Path(__file__).resolve().parents[1]
os.environ.setdefault("TOLVEX_BUILD_DIR", str(BUILD))
os.environ.setdefault("TOLVEX_BUILDER", str(BUILD / "tolvex-build"))
sys.path.insert(0, str(SOURCE / "tests" / "wine"))
import harness  # noqa: E402

RUNS = 3
CORPUS_PARTS = ["/usr/lib/python3.11", "/usr/include/c++", "/usr/share/common-licenses"]
WORK = BUILD / "extract-bench"


def make_corpus():
    corpus = WORK / "corpus"
    for part in CORPUS_PARTS:
        if Path(part).is_dir():
            shutil.copytree(part, corpus / Path(part).name, symlinks=False,
                            ignore_dangling_symlinks=True, dirs_exist_ok=True)
    archive = WORK / "corpus.zip"
    subprocess.run(["zip", "-q", "-r", "-9", "-X", str(archive), "."], cwd=corpus, check=True)
    exe = WORK / "corpus.exe"
    subprocess.run([str(harness.BUILDER), "-q", "--stub", str(harness.STUB), "-o", str(exe),
                    str(archive)], check=True)
    files = sum(1 for p in corpus.rglob("*") if p.is_file())
    size = sum(p.stat().st_size for p in corpus.rglob("*") if p.is_file())
    return archive, exe, files, size


def fresh(name):
    folder = WORK / name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


def timed(argv, cwd=None, env=None, watch=""):
    """Seconds argv takes; with watch, also the highest VmHWM (KiB), while it
    runs, of the processes of its session whose command line holds watch."""
    peak = [0]
    start = time.monotonic()
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    stop = threading.Event()

    def sample():
        while not stop.is_set():
            for pid in session_pids(process.pid):
                if watch in cmdline(pid):
                    peak[0] = max(peak[0], vm_hwm(pid))
            stop.wait(0.02)

    sampler = threading.Thread(target=sample) if watch else None
    if sampler:
        sampler.start()
    try:
        status = process.wait(timeout=600)
    finally:
        stop.set()
        if sampler:
            sampler.join()
    seconds = time.monotonic() - start
    if status != 0:
        raise RuntimeError(f"{argv} ended with {status}")
    return seconds, peak[0]


def session_pids(sid):
    """The processes of the session that sid leads (start_new_session)."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.getsid(int(entry)) == sid:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def cmdline(pid):
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode(
            errors="replace")
    except OSError:
        return ""


def vm_hwm(pid):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def same_tree(a, b):
    listing = lambda root: sorted(
        (str(p.relative_to(root)), p.stat().st_size) for p in root.rglob("*") if p.is_file())
    return listing(a) == listing(b)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    WORK.mkdir(parents=True)
    archive, exe, files, size = make_corpus()
    print(f"SIZE extract_corpus {size} ({files} files, {harness.KIND} under Wine)")
    print(f"SIZE extract_archive {archive.stat().st_size}")

    # A second, idle self-extractor (its dialog open) keeps Wine's desktop
    # process up between the timed runs: without it every run would start a
    # new one and wait for it, seconds that are no part of the extraction.
    idle_source = WORK / "idle"
    idle_source.mkdir()
    (idle_source / "idle.txt").write_text("idle\n")
    subprocess.run(["zip", "-q", "-X", str(WORK / "idle.zip"), "idle.txt"], cwd=idle_source,
                   check=True)
    idle_exe = WORK / "idle.exe"
    subprocess.run([str(harness.BUILDER), "-q", "--stub", str(harness.STUB), "-o", str(idle_exe),
                    str(WORK / "idle.zip")], check=True)

    wine = harness.Wine.create(WORK / "wine")
    idle = None
    try:
        idle = subprocess.Popen([wine.loader, str(idle_exe)], env=wine.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(3)
        def start_wait(minimised, target):
            # start /wait ends when the self-extractor does; the Wine process
            # that runs the stub is one of the session's processes.
            argv = [wine.loader, "start", "/wait"] + (["/min"] if minimised else []) + [
                "/unix", str(exe), "/auto", wine.windows_path(target)]
            return timed(argv, env=wine.env, watch=exe.name)

        reference = fresh("reference")
        subprocess.run(["unzip", "-q", "-o", str(archive), "-d", str(reference)], check=True)
        # Warm up Wine and the file cache, and check the output once.
        warm = fresh("warm")
        start_wait(False, warm)
        if not same_tree(warm, reference):
            raise RuntimeError("the self-extractor's output differs from unzip's")

        best = {}
        peaks = []
        for _ in range(RUNS):
            for name, argv_of in (
                    ("unzip", lambda t: (["unzip", "-q", "-o", str(archive), "-d", str(t)], None)),
                    ("7z", lambda t: (["7zz", "x", "-y", "-bd", "-bso0", f"-o{t}",
                                       str(archive)], None))):
                target = fresh(name)
                argv, cwd = argv_of(target)
                seconds, _ = timed(argv, cwd=cwd)
                best[name] = min(best.get(name, 1e9), seconds)
            for name, minimised in (("attended", False), ("unattended", True)):
                target = fresh(name)
                seconds, peak = start_wait(minimised, target)
                best[name] = min(best.get(name, 1e9), seconds)
                peaks.append(peak)
        for name in ("unzip", "7z", "attended", "unattended"):
            print(f"TIME extract_{name} {best[name] * 1000:.0f} ms")
        print(f"RATIO extract_vs_unzip {best['attended'] / best['unzip']:.3f}")
        print(f"RATIO extract_vs_7z {best['attended'] / best['7z']:.3f}")
        print(f"RATIO extract_attended_vs_unattended {best['attended'] / best['unattended']:.3f}")
        print(f"MEMORY extract_peak_vmhwm {max(peaks)} KiB")
    finally:
        if idle is not None:
            idle.kill()
            idle.wait(timeout=30)
        wine.teardown()
        shutil.rmtree(WORK / "wine", ignore_errors=True)


if __name__ == "__main__":
    main()
