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

Then the stub against a Windows extractor under the same Wine: Info-ZIP UnZip
6.0 built for the stub's Windows (x86-64 for the twin, i386 for the stub)
from Debian's source package, with the same mingw-w64 at -O2 (unzip_exe.py),
both started minimised through `start /wait` in turns, on the same archives
(the self-extractor keeps zip -9's streams): the corpus above (many small
files) and one of about 200 MB in a few big files. Each round times each tool
on both and on an archive of one small file, whose time (start-up and close)
is taken off the others; the ratios are the medians over the rounds. Each
run starts on a synced disk. Wine's
X11 driver manages no window here, as in every environment harness.py makes:
Xvfb has no window manager, and a managed window waits for one each time it
is hidden.

usage: extract_bench.py BUILD_DIR   (prints RATIO, TIME and MEMORY lines)"""
import os
import random
import shutil
import signal
import statistics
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
sys.path.insert(0, str(SOURCE / "bench"))
import harness  # noqa: E402
import unzip_exe  # noqa: E402

RUNS = 3
PEER_ROUNDS = 5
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
    # A wait with a timeout polls, sleeping up to 50 ms between looks, which
    # would round every time up to the next look: the wait blocks, and a timer
    # ends a run that hangs.
    hang = threading.Timer(600, lambda: os.killpg(process.pid, signal.SIGKILL))
    hang.start()
    try:
        status = process.wait()
    finally:
        hang.cancel()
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


def make_large_corpus():
    """About 200 MB in four big files: text, machine code, random bytes and
    zeros."""
    corpus = WORK / "large"
    corpus.mkdir()
    with open(corpus / "text.txt", "wb") as out:
        written = 0
        while written < 48 << 20:
            for header in sorted(Path("/usr/include/c++").rglob("*")):
                if header.is_file() and written < 48 << 20:
                    written += out.write(header.read_bytes())
    libraries = sorted((p for p in Path("/usr/lib/x86_64-linux-gnu").glob("*.so*")
                        if p.is_file() and not p.is_symlink()),
                       key=lambda p: p.stat().st_size, reverse=True)
    with open(corpus / "code.bin", "wb") as out:
        for library in libraries:
            if out.tell() >= 64 << 20:
                break
            out.write(library.read_bytes()[:(64 << 20) - out.tell()])
    rng = random.Random(20270103)
    (corpus / "random.bin").write_bytes(rng.randbytes(40 << 20))
    (corpus / "zeros.bin").write_bytes(bytes(40 << 20))
    return corpus


def zipped(folder, name):
    """folder zipped by zip -9 into WORK/name.zip, and a self-extractor of
    it that keeps zip's streams; the archive, the self-extractor."""
    archive = WORK / f"{name}.zip"
    subprocess.run(["zip", "-q", "-r", "-9", "-X", str(archive), "."], cwd=folder, check=True)
    exe = WORK / f"{name}.exe"
    subprocess.run([str(harness.BUILDER), "-q", "--keep-compressed", "--stub", str(harness.STUB),
                    "-o", str(exe), str(archive)], check=True)
    return archive, exe


def against_unzip_exe(wine, corpus, reference):
    """The RATIO extract_small_vs_unzip_exe and extract_large_vs_unzip_exe
    lines: the stub and UnZip for Windows, in turns, under this Wine."""
    unzip = unzip_exe.build(WORK / "unzip-exe", harness.KIND)
    large = make_large_corpus()
    one = WORK / "one"
    one.mkdir()
    (one / "one.txt").write_text("one\n")
    archives = {"small": zipped(corpus, "small-kept"), "large": zipped(large, "large-kept"),
                "one": zipped(one, "one-kept")}
    large_reference = fresh("large-reference")
    subprocess.run(["unzip", "-q", "-o", str(archives["large"][0]), "-d", str(large_reference)],
                   check=True)
    references = {"small": reference, "large": large_reference, "one": one}

    def run(tool, name, target):
        archive, exe = archives[name]
        if tool == "stub":
            program = [str(exe), "/auto", wine.windows_path(target)]
        else:
            program = [str(unzip), "-qq", "-o", wine.windows_path(archive), "-d",
                       wine.windows_path(target)]
        argv = [wine.loader, "start", "/wait", "/min", "/unix"] + program
        return timed(argv, env=wine.env)[0]

    times = {(tool, name): [] for tool in ("stub", "unzip_exe") for name in archives}
    for round_ in range(PEER_ROUNDS + 1):  # the first warms up and checks the output
        for name in ("one", "small", "large"):
            for tool in (("stub", "unzip_exe") if round_ % 2 else ("unzip_exe", "stub")):
                target = fresh(f"peer-{tool}")
                # Each run starts with nothing of the others' output left to
                # write back to the disk, which would slow whichever runs next.
                os.sync()
                seconds = run(tool, name, target)
                if round_ == 0:
                    if not same_tree(target, references[name]):
                        raise RuntimeError(f"{tool}'s output of {name} differs from unzip's")
                else:
                    times[(tool, name)].append(seconds)
        shutil.rmtree(WORK / "peer-stub", ignore_errors=True)
        shutil.rmtree(WORK / "peer-unzip_exe", ignore_errors=True)
    for (tool, name), values in times.items():
        print(f"TIME extract_{name}_{tool} {statistics.median(values) * 1000:.0f} ms")
    for name in ("small", "large"):
        ratios = []
        for k in range(PEER_ROUNDS):
            net = {tool: times[(tool, name)][k] - times[(tool, "one")][k]
                   for tool in ("stub", "unzip_exe")}
            ratios.append(net["stub"] / net["unzip_exe"])
        print(f"RATIO extract_{name}_vs_unzip_exe {statistics.median(ratios):.3f}")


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
        against_unzip_exe(wine, WORK / "corpus", reference)
    finally:
        if idle is not None:
            idle.kill()
            idle.wait(timeout=30)
        wine.teardown()
        shutil.rmtree(WORK / "wine", ignore_errors=True)


if __name__ == "__main__":
    main()
