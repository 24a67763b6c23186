"""The 32-bit lane: the 32-bit stub's Wine tests on a machine whose kernel
cannot execute 32-bit programs, run inside a small Debian 12 x86-64 machine
under qemu-system-x86_64, whose own kernel can.

    lane.py image                 build the machine unless the cache has it
    lane.py run <results> <name>=<test file>...
                                  boot it once and run those files in it
    lane.py report <results> <name>
                                  one file's result, as ctest reports a test
    lane.py accel                 how this host would run it: KVM or software

The machine (image.sh makes it, as root, from Debian's packages) is cached
outside the clone, in $TOLVEX_GUEST_CACHE or ~/.cache/tolvex, in a folder
named by a hash of its recipe (image.sh, init.sh and the locales' list): a changed recipe builds
a new machine, an unchanged one is reused by every later run on this host.

A run shares three folders with the machine over 9p: the results folder (the
job, run.sh, and what it leaves: one log and exit code per test file), the
source and the build folders (mounted at the paths they have here, so every
path the tests know is the same inside). The disk is used in snapshot mode,
so the cached machine never changes; the machine powers itself off when its
job is done.

The machine runs under KVM where a trial boot of its kernel under KVM prints
the kernel's first line in time (accelerator()), else under software
emulation: some hosts have /dev/kvm and still cannot boot this kernel under
it. Software emulation is slow but steady: a Wine program starts in 2-8 s, a
prefix's first boot takes minutes; the limits below catch a hang.
"""
import fcntl
import hashlib
import os
import selectors
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
RECIPE = [HERE / "image.sh", HERE / "init.sh", HERE.parent / "locales.txt"]

IMAGE_TIMEOUT = 2400  # debootstrap and the packages, from the network
FILE_TIMEOUT = 3600  # one test file inside the machine (as ctest allows a Wine file)
BOOT_LIMIT = 4800  # the whole run, boot to power-off
MEMORY_MB = 6144  # two Wine prefixes in memory, and their programs
WORKERS = 2  # test files run side by side in the machine (run.sh)
PROBE_LIMIT = 45  # KVM's trial boot to the kernel's first line, seconds

# The two ways to run the machine: KVM where it works, else software
# emulation. Software emulation with SMAP on turns Wine's return to user mode
# into a kernel oops: the emulated processor goes without it.
KVM = ("kvm", "host")
SOFTWARE = ("tcg,thread=multi", "max,smap=off")
KERNEL_FIRST_LINE = b"Linux version"


def cache_root():
    own = os.environ.get("TOLVEX_GUEST_CACHE")
    if own:
        return Path(own)
    base = os.environ.get("XDG_CACHE_HOME") or str(Path.home() / ".cache")
    return Path(base) / "tolvex"


def image_folder():
    digest = hashlib.sha256()
    for part in RECIPE:
        digest.update(part.read_bytes())
    return cache_root() / f"guest-{digest.hexdigest()[:16]}"


def as_root(command):
    return command if os.geteuid() == 0 else ["sudo", "-n"] + command


def ensure_image():
    """The cached machine, built first when missing. One build at a time per
    host: a second run waits for the first's lock and then finds it built."""
    folder = image_folder()
    folder.parent.mkdir(parents=True, exist_ok=True)
    with open(folder.parent / "guest.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if (folder / "ready").exists():
            return folder
        print(f"lane: building the guest machine into {folder} (once per recipe)", flush=True)
        begin = time.monotonic()
        building = Path(tempfile.mkdtemp(prefix=folder.name + ".", dir=folder.parent))
        try:
            # In a session of its own, so that a hang ends debootstrap and
            # apt too (the group of the build's own process id).
            recipe = subprocess.Popen(as_root(["bash", str(HERE / "image.sh"), str(building)]),
                                      stdin=subprocess.DEVNULL, start_new_session=True)
            try:
                recipe.wait(timeout=IMAGE_TIMEOUT)
            except subprocess.TimeoutExpired:
                os.killpg(recipe.pid, signal.SIGKILL)
                recipe.wait()
                raise SystemExit(f"lane: the guest's build still ran after {IMAGE_TIMEOUT} s: stopped")
            if recipe.returncode != 0:
                raise SystemExit(f"lane: the guest's build failed (exit {recipe.returncode})")
            (building / "ready").write_text(f"built in {time.monotonic() - begin:.0f} s\n")
            if folder.exists():
                shutil.rmtree(folder)
            building.rename(folder)
        finally:
            if building.exists():
                subprocess.run(as_root(["rm", "-rf", str(building)]), check=False)
        print(f"lane: guest machine built in {time.monotonic() - begin:.0f} s", flush=True)
        return folder


def first_line_within(command, line, limit):
    """Starts command, reads what it prints until line comes, it ends or limit
    seconds pass, then ends it (its process group, with anything it started).
    Returns (whether line came, all it printed)."""
    found = False
    printed = b""
    machine = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    with selectors.DefaultSelector() as waiting:
        waiting.register(machine.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + limit
        try:
            while not found:
                left = deadline - time.monotonic()
                if left <= 0 or not waiting.select(left):
                    break
                chunk = os.read(machine.stdout.fileno(), 65536)
                if not chunk:
                    break
                printed += chunk
                found = line in printed
        finally:
            try:
                os.killpg(machine.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            machine.wait()
            machine.stdout.close()
    return found, printed


def probe_command(image):
    """The guest's kernel under KVM on its own, its console on standard
    output: no disk, no shares, so it only gets as far as its first lines."""
    return ["qemu-system-x86_64", "-accel", KVM[0], "-cpu", KVM[1], "-smp", "1", "-m", "512",
            "-display", "none", "-monitor", "none", "-parallel", "none", "-serial", "stdio",
            "-no-reboot", "-kernel", str(image / "vmlinuz"), "-initrd", str(image / "initrd.img"),
            "-append", "console=ttyS0 panic=1"]


def accelerator(image, command=None, limit=PROBE_LIMIT, device="/dev/kvm"):
    """KVM when its device is ours and the guest's kernel, booted under it,
    prints its first line within limit seconds; else software emulation,
    and always where TOLVEX_LANE_ACCEL=software (to time the lane as a host
    without KVM runs it). A
    host can have /dev/kvm and still not boot this kernel under it (a nested
    hypervisor that takes only kernels made for it): there a machine under KVM
    prints nothing at all, and the whole run would wait out its limit."""
    chosen = os.environ.get("TOLVEX_LANE_ACCEL", "").strip() or "auto"
    if chosen not in ("auto", "software"):
        raise SystemExit(f"lane: TOLVEX_LANE_ACCEL={chosen!r}: give auto or software")
    if chosen == "software" or not os.access(device, os.R_OK | os.W_OK):
        return SOFTWARE
    begin = time.monotonic()
    booted, printed = first_line_within(command or probe_command(image), KERNEL_FIRST_LINE, limit)
    if booted:
        return KVM
    last = printed.decode(errors="replace").strip().splitlines()[-1:] or ["nothing"]
    print(f"lane: under KVM the guest's kernel printed no \"Linux version\" in "
          f"{time.monotonic() - begin:.0f} s (last: {last[0][:100]}): software emulation instead",
          flush=True)
    return SOFTWARE


def qemu_command(image, results, source, build, accel):
    command = [
        "qemu-system-x86_64", "-accel", accel[0], "-cpu", accel[1],
        "-smp", str(min(2, os.cpu_count() or 1)), "-m", str(MEMORY_MB),
        "-display", "none", "-monitor", "none", "-parallel", "none",
        "-serial", f"file:{results / 'console.log'}", "-no-reboot", "-snapshot",
        "-kernel", str(image / "vmlinuz"), "-initrd", str(image / "initrd.img"),
        # A throw-away machine that runs only our tests: no mitigations.
        "-append", "root=/dev/vda rw console=ttyS0 init=/sbin/tolvex-init panic=1 quiet mitigations=off",
        "-drive", f"file={image / 'rootfs.img'},format=raw,if=virtio",
        "-virtfs", f"local,path={results},mount_tag=lane,security_model=none,id=lane",
        "-virtfs", f"local,path={source},mount_tag=source,security_model=none,id=source",
    ]
    if not build.is_relative_to(source):
        command += ["-virtfs", f"local,path={build},mount_tag=build,security_model=none,id=build"]
    return command


def longest_first(tests, times):
    """The files ordered by what each took in the last run (the longest
    first, so that the workers end together), new files first of all; with
    no last run, the largest files first."""
    took = {}
    if times.exists():
        for line in times.read_text().splitlines():
            fields = line.split()
            if len(fields) >= 2 and fields[1].isdigit():
                took[fields[0]] = int(fields[1])
    if not took:
        return sorted(tests, key=lambda t: -Path(t[1]).stat().st_size)
    return sorted(tests, key=lambda t: -took.get(t[0], 10**6))


def run(results, tests):
    image = ensure_image()
    source = Path(os.environ.get("TOLVEX_SOURCE_DIR", HERE.parents[2])).resolve()
    build = Path(os.environ.get("TOLVEX_BUILD_DIR", source / "build")).resolve()
    tests = longest_first(tests, results / "times")
    if results.exists():
        shutil.rmtree(results)
    results.mkdir(parents=True)
    shutil.copy(HERE / "run.sh", results / "run.sh")
    environment = {k: v for k, v in os.environ.items()
                   if k.startswith("TOLVEX_") and k not in ("TOLVEX_GUEST_CACHE", "TOLVEX_WINE_STUBS", "TOLVEX_WINE_LANE")}
    environment.update(PYTHONDONTWRITEBYTECODE="1", TOLVEX_WINE_STUB="stub",
                       TOLVEX_SOURCE_DIR=str(source), TOLVEX_BUILD_DIR=str(build),
                       LANE_SOURCE_DIR=str(source), LANE_BUILD_DIR=str(build),
                       LANE_BUILD_SHARED="no" if build.is_relative_to(source) else "yes",
                       LANE_FILE_TIMEOUT=str(FILE_TIMEOUT), LANE_WORKERS=str(WORKERS),
                       LANE_TESTS=" ".join(f"{name}={file}" for name, file in tests))
    (results / "lane.env").write_text(
        "".join(f"export {k}={shlex.quote(v)}\n" for k, v in sorted(environment.items())))

    command = qemu_command(image, results, source, build, accelerator(image))
    print(f"lane: booting the guest ({' '.join(command[:5])} ...), {len(tests)} test files", flush=True)
    begin = time.monotonic()
    with open(results / "qemu.log", "w") as log:
        machine = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            machine.wait(timeout=BOOT_LIMIT)
        except subprocess.TimeoutExpired:
            machine.kill()
            machine.wait()
            print(f"lane: the guest still ran after {BOOT_LIMIT} s: stopped", flush=True)
    print(f"lane: guest done in {time.monotonic() - begin:.0f} s (qemu exit {machine.returncode})")
    times = results / "times"
    if times.exists():
        print(times.read_text(), end="")
    setups = [results / f"setup-{n}.rc" for n in range(1, WORKERS + 1)]
    if all(p.exists() and p.read_text().strip() == "0" for p in setups):
        return 0
    for name in ["qemu.log", "console.log", "guest.log"] + [p.with_suffix(".log").name for p in setups]:
        path = results / name
        if path.exists():
            print(f"--- {name} (end)\n" + "".join(path.read_text(errors="replace").splitlines(True)[-40:]))
    return 1


def report(results, name):
    """Prints what the file's tests printed in the guest and exits with their
    code; a file the guest never ran fails."""
    code = results / f"{name}.rc"
    log = results / f"{name}.log"
    if log.exists():
        sys.stdout.write(log.read_text(errors="replace"))
    if not code.exists():
        print(f"lane: the guest did not run {name} (see {results}/guest.log and console.log)")
        return 1
    value = int(code.read_text().strip() or 1)
    if value == 124:
        print(f"lane: {name} still ran after {FILE_TIMEOUT} s in the guest: stopped as hung")
    return value


def main(argv):
    if len(argv) >= 2 and argv[1] == "image":
        print(ensure_image())
        return 0
    if len(argv) == 2 and argv[1] == "accel":
        print(" ".join(accelerator(ensure_image())))
        return 0
    if len(argv) >= 3 and argv[1] == "run":
        tests = [tuple(a.split("=", 1)) for a in argv[3:]]
        return run(Path(argv[2]).resolve(), tests)
    if len(argv) == 4 and argv[1] == "report":
        return report(Path(argv[2]), argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
