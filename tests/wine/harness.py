"""Runs Windows programs under Wine for the end-to-end tests, and reads and
drives their windows through winspy (tools/winspy), from inside Wine.

Every Wine test runs on one of the two stubs: "stub", the 32-bit
tolvex-sfx.exe, under Wine's 32-bit loader in a 32-bit prefix; or "stub64",
the 64-bit twin tolvex-sfx64.exe, under wine64 in a 64-bit prefix, each with
its own winspy. Some machines cannot execute 32-bit programs at all (Wine's
32-bit loader fails with "Exec format error"); there the tests run on the
twin alone. machine_stubs() decides once, and TOLVEX_WINE_STUBS ("stub",
"stub64" or "stub,stub64") forces the choice; a test process runs on the stub
TOLVEX_WINE_STUB names.

One Wine environment per stub -- a throw-away WINEPREFIX, an Xvfb display and
the prefix's wineserver -- serves a whole test run. Under ctest the fixture
tests create and end it (fixture.py) and hand it over in a state file named by
TOLVEX_WINE_STATE; a test file run by hand makes its own (see conftest.py).
Every process is bounded by a timeout and ended by its own process id;
nothing is ever killed by name.

Paths come from the environment: TOLVEX_BUILD_DIR (the stubs and winspy are
built below it, artefacts and prefixes go below it), TOLVEX_BUILDER
(tolvex-build).
"""
import atexit
import copy
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import time
import uuid
from pathlib import Path, PureWindowsPath

HERE = Path(__file__).resolve().parent
SOURCE_DIR = Path(os.environ.get("TOLVEX_SOURCE_DIR", HERE.parents[1]))
BUILD_DIR = Path(os.environ.get("TOLVEX_BUILD_DIR", SOURCE_DIR / "build"))
BUILDER = Path(os.environ.get("TOLVEX_BUILDER", BUILD_DIR / "tolvex-build"))

# Wine's loaders as Debian installs them: the 32-bit one (behind the "wine"
# command) and the 64-bit one, which has no command of its own.
WINE32_LOADER = "/usr/lib/wine/wine"
WINE64_LOADER = shutil.which("wine64") or "/usr/lib/wine/wine64"

# The two stubs: where each is built, and the prefix and loader that run it.
STUBS = {
    "stub": dict(folder="stub", exe="tolvex-sfx.exe", arch="win32", loader="wine",
                 title="the 32-bit stub under wine"),
    "stub64": dict(folder="stub64", exe="tolvex-sfx64.exe", arch="win64", loader=WINE64_LOADER,
                   title="the 64-bit twin under wine64"),
}


def can_run_32bit():
    """True when this machine starts Wine's 32-bit loader; a kernel without
    32-bit support answers "Exec format error"."""
    loader = WINE32_LOADER if os.path.exists(WINE32_LOADER) else shutil.which("wine")
    if not loader:
        return False
    try:
        return subprocess.run([loader, "--version"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def wine_plan():
    """Where the Wine tests run each stub: {kind: "here" or "guest"}. Both
    stubs by default; the 32-bit one in the guest machine (guest/lane.py)
    where this machine cannot run 32-bit programs, or wherever
    TOLVEX_WINE_LANE=force says so (as CI does, so that the lane every
    64-bit-only machine takes is proved on every machine). TOLVEX_WINE_STUBS
    ("stub", "stub64" or "stub,stub64") names the stubs to test; "stub64"
    there skips the 32-bit stub, and with it the guest."""
    forced = os.environ.get("TOLVEX_WINE_STUBS", "").strip()
    names = [n.strip() for n in forced.split(",") if n.strip()] if forced else list(STUBS)
    unknown = [n for n in names if n not in STUBS]
    if unknown or not names:
        raise ValueError(f"TOLVEX_WINE_STUBS={forced!r}: give stub, stub64 or both")
    lane = os.environ.get("TOLVEX_WINE_LANE", "").strip() or "auto"
    if lane not in ("auto", "force"):
        raise ValueError(f"TOLVEX_WINE_LANE={lane!r}: give auto or force")
    if "stub" not in names:
        native = "here"
    elif lane == "force":
        native = "guest"
    else:
        native = "here" if can_run_32bit() else "guest"
    return {n: (native if n == "stub" else "here") for n in names}


def machine_stubs():
    """The stubs the Wine tests run on this machine itself."""
    return [kind for kind, where in wine_plan().items() if where == "here"] or ["stub64"]


# The stub this test process runs on; by hand, the first the machine can run.
KIND = os.environ.get("TOLVEX_WINE_STUB") or machine_stubs()[0]
if KIND not in STUBS:
    raise ValueError(f"TOLVEX_WINE_STUB={KIND!r}: give stub or stub64")
STUB = BUILD_DIR / STUBS[KIND]["folder"] / STUBS[KIND]["exe"]
WINSPY = BUILD_DIR / STUBS[KIND]["folder"] / "winspy.exe"
ARTEFACTS = BUILD_DIR / "wine-artefacts" / KIND

# Every limit here tells a hang from a slow machine, never a fast machine from
# a slow one: each wait polls for what it waits for and returns as soon as it
# comes. An idle machine starts a Wine program in under a second; one whose
# cores other work shares takes 2-8 s, and a prefix's first boot takes minutes.
BOOT_TIMEOUT = 900  # wineboot -i of a fresh prefix
CALL_TIMEOUT = 180  # one short Wine program (winspy, reg)
WAIT_TIMEOUT = 180  # a window that is to come or to go
RUN_TIMEOUT = 600  # a program under test to its end
START_ATTEMPTS = 3  # starts of a program that Wine failed to start at all
# CreateProcess's error when the new process ended during Wine's own start-up
# of it, before the program's code ran (seen now and then on a loaded machine):
# nothing was started, and the start is tried again.
ERROR_INTERNAL_ERROR = 1359
SETTLE_LIMIT = 10  # a screenshot's wait for the screen to stop changing
SCREEN = (1024, 768)  # Xvfb's screen, which Wine's desktop fills

# winspy's first line, written before it does anything: a winspy run whose
# output lacks it never started, and is tried again.
WINSPY_STARTED = '{"winspy":'

# GetVersion() as Wine reports it for each setting: (major, minor, NT family).
# Like Windows itself, Windows 10 shows 6.2 to a program without a manifest.
WINDOWS_VERSIONS = {
    "win31": (3, 10, False),
    "win95": (4, 0, False),
    "win98": (4, 10, False),
    "nt351": (3, 51, True),
    "nt40": (4, 0, True),
    "win2k": (5, 0, True),
    "winxp": (5, 1, True),
    "winxp64": (5, 2, True),
    "win7": (6, 1, True),
    # Windows 10 tells a program without a compatibility section in its
    # manifest 6.2, as Windows 8 did.
    "win10": (6, 2, True),
}

# Wine draws every window inside one virtual desktop window of its own, and
# its X11 driver manages no window: Xvfb has no window manager, and a managed
# window makes the driver wait 2 s for one each time it hides the window (the
# dialog's end, each message box closed), even inside the desktop. Unmanaged,
# a self-extractor's unattended run of one file takes 0.2 s instead of 2.3 s
# under wine64.
DESKTOP_SETTINGS = r"""REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="%dx%d"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
""" % SCREEN

# Virtual-key codes for send_key.
VK = {"enter": 0x0D, "escape": 0x1B, "tab": 0x09, "space": 0x20, "back": 0x08,
      "left": 0x25, "up": 0x26, "right": 0x27, "down": 0x28}


class WineError(Exception):
    pass


def generated_locales():
    """The Unix locales this machine has, as LANG names them ("ru_RU.UTF-8"):
    `locale -a` spells the charset "utf8"."""
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True, timeout=60).stdout
    names = set()
    for name in listed.split():
        base, _, charset = name.partition(".")
        names.add(name)
        if charset.lower().replace("-", "") == "utf8":
            names.add(f"{base}.UTF-8")
    return names


def _alive(pid, name):
    """True when pid runs and its command line mentions name (guards against a
    reused id: we only ever end the process we started)."""
    try:
        cmdline = Path(f"/proc/{pid}/cmdline").read_bytes()
    except OSError:
        return False
    return name.encode() in cmdline


def _end(pid, name, grace=5.0):
    """Ends the process pid (if it is still the one we started): SIGTERM, then
    SIGKILL after grace seconds."""
    if not pid or not _alive(pid, name):
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            try:  # reap it if it is our child
                if os.waitpid(pid, os.WNOHANG)[0] == pid:
                    return
            except ChildProcessError:
                pass
            if not _alive(pid, name):
                return
            time.sleep(0.05)


def windows_quote(argument):
    """Quotes one argument the way the C runtime's command-line parser reads it."""
    if argument and not any(c in argument for c in ' \t"'):
        return argument
    out = '"'
    backslashes = 0
    for c in argument:
        if c == "\\":
            backslashes += 1
            continue
        if c == '"':
            out += "\\" * (2 * backslashes + 1) + '"'
        else:
            out += "\\" * backslashes + c
        backslashes = 0
    return out + "\\" * (2 * backslashes) + '"'


class WineProcess:
    """A Windows program started by Wine.start; pid is its Windows process id."""

    def __init__(self, wine, popen, output, pid):
        self.wine = wine
        self.popen = popen
        self.output = output
        self.pid = pid

    @property
    def running(self):
        return self.popen.poll() is None

    def wait_for_window(self, caption_or_predicate, timeout=WAIT_TIMEOUT):
        """Wine.wait_for_window limited to this process's windows (tests may
        run side by side, with windows of the same caption)."""
        return self.wine.wait_for_window(caption_or_predicate, timeout, pid=self.pid)

    def windows(self, include_hidden=False):
        return self.wine.windows(self.pid, include_hidden)

    def wait(self, timeout=RUN_TIMEOUT):
        """Waits for the program to end and returns its exit code; on timeout
        ends it and raises TimeoutError."""
        try:
            self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise TimeoutError(f"Windows process {self.pid} still runs after {timeout} s")
        for line in self.output.read_text().splitlines():
            if line.startswith('{"exit"'):
                return json.loads(line)["exit"]
        raise WineError(f"no exit code from winspy exec: {self.output.read_text()!r}")

    def kill(self):
        """Ends the Windows process and the Wine process that waits for it."""
        if self.running:
            self.wine.winspy("kill", str(self.pid), check=False)
            try:
                self.popen.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait(timeout=10)


class ServedProcess(WineProcess):
    """A Windows program that the winspy server started (winspy start): the
    server holds its handle and tells its exit code, so no Wine program of
    its own waits for it."""

    def __init__(self, wine, server, pid):
        self.wine = wine
        self.server = server
        self.holder = server.process  # the server that holds its handle
        self.pid = pid
        self.exit_code = None

    def _exit_code(self):
        """The exit code, or None while the program runs."""
        if self.exit_code is None:
            if self.server.process is not self.holder or self.holder.poll() is not None:
                raise WineError(f"Windows process {self.pid}: the winspy server that started it "
                                f"has ended (status {self.holder.poll()}; a restarted wineserver "
                                f"ends every program): {self.server._log()}")
            status, out = self.server.ask(["exitcode", str(self.pid)])
            answer = json.loads(out.splitlines()[-1]) if status == 0 and out.strip() else None
            if answer is None:
                raise WineError(f"no exit code for Windows process {self.pid}: {out!r}")
            self.exit_code = answer.get("exit")
        return self.exit_code

    @property
    def running(self):
        try:
            return self._exit_code() is None
        except WineError:
            return False

    def _ended_within(self, timeout):
        deadline = time.monotonic() + timeout
        while self._exit_code() is None:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def wait(self, timeout=RUN_TIMEOUT):
        if not self._ended_within(timeout):
            self.kill()
            raise TimeoutError(f"Windows process {self.pid} still runs after {timeout} s")
        return self.exit_code

    def kill(self):
        if self.running:
            self.wine.winspy("kill", str(self.pid), check=False)
            try:
                self._ended_within(10)
            except WineError:
                pass


def _key_codes(keys):
    """winspy's arguments for keys given by VK name or virtual-key code."""
    return [str(VK[k] if isinstance(k, str) else k) for k in keys]


class WinspyServer:
    """One winspy that answers many questions (winspy serve): a Wine program
    takes a while to start, seconds where the processor is emulated, and a
    test asks winspy many times (every wait for a window polls it). Each
    command goes in a numbered file of the server's folder and its output
    comes back in another, complete once its last line gives the command's
    status (tools/winspy/winspy.c says how); the server runs as
    long as this test process, is started again when it has ended (a
    restarted wineserver ends every Wine process), and ends when its folder
    goes."""

    def __init__(self, wine):
        self.wine = wine
        self.folder = None
        self.process = None
        self.number = 0
        self.logs = []
        atexit.register(self.stop)

    def _start(self):
        # Each server a folder of its own: one that is still ending never
        # takes a command meant for the next.
        self.stop()
        self.folder = self.wine.scratch / f"winspy-{os.getpid()}-{uuid.uuid4().hex[:8]}"
        self.folder.mkdir(parents=True)
        self.logs.append(self.folder.with_suffix(".log"))
        self.number = 0
        with open(self.folder.with_suffix(".log"), "ab") as log:
            self.process = subprocess.Popen(
                [self.wine.loader, str(WINSPY), "serve", self.wine.windows_path(self.folder)],
                env=self.wine.env, stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT, start_new_session=True)

    def ask(self, args, timeout=CALL_TIMEOUT):
        """Runs one winspy command; returns (exit status, output). A command
        the server never took (it ended, or Wine never started it) goes to a
        new server, up to START_ATTEMPTS times; one it took and did not answer
        fails, since it may have acted."""
        for attempt in range(START_ATTEMPTS):
            if self.process is None or self.process.poll() is not None:
                self._start()
            self.number += 1
            request = self.folder / f"{self.number}.req"
            reply = self.folder / f"{self.number}.out"
            staging = self.folder / f"{self.number}.new"
            staging.write_bytes(b"".join(str(a).encode() + b"\0" for a in args))
            staging.rename(request)
            deadline = time.monotonic() + timeout
            while True:
                answer = _complete_answer(reply)
                if answer is not None:
                    reply.unlink()
                    return answer
                if self.process.poll() is not None:
                    if not request.exists():
                        raise WineError(f"winspy's server ended during {args} "
                                        f"(status {self.process.returncode}): {self._log()}")
                    break
                if time.monotonic() > deadline:
                    self.stop()
                    raise TimeoutError(f"winspy's server did not answer {args} in {timeout} s")
                time.sleep(0.01)
        raise WineError(f"winspy's server did not start in {START_ATTEMPTS} tries: {self._log()}")

    def _log(self):
        """What the servers of this object printed, each its own log."""
        return "".join(f"[{log.name}] {log.read_text(errors='replace')}"
                       for log in self.logs if log.exists())

    def stop(self):
        """Ends the server: it leaves when its folder is gone; its own process
        id is ended if it has not left in time."""
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
        if self.process is not None and self.process.poll() is None:
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.process = None


def _last_json(out):
    """The last JSON line of what a winspy command printed (its answer), past
    winspy's own start mark; None when there is none."""
    lines = [l for l in out.splitlines()
             if l.startswith(("[", "{")) and not l.startswith(WINSPY_STARTED)]
    return json.loads(lines[-1]) if lines else None


def _complete_answer(reply):
    """(status, output) from a server's reply file once the command is done:
    its last line, written last, is {"status":N}; None before that."""
    try:
        text = reply.read_text(errors="replace")
    except FileNotFoundError:
        return None
    lines = text.splitlines()
    if not text.endswith("\n") or not lines:
        return None
    last = lines[-1].strip()
    if not (last.startswith('{"status":') and last.endswith("}")):
        return None
    return json.loads(last)["status"], "\n".join(lines[:-1])


# winspy's commands that go through the server: not exec (it waits for its
# program) nor those that read drives, which a running process may have
# looked up before a test changed them.
SERVED = {"list", "press", "command", "settext", "keys", "chars", "click", "close", "sysclose",
          "version", "kill", "icons", "icongroup", "versioninfo"}


class Wine:
    """One Wine environment: prefix, display and wineserver."""

    def __init__(self, directory, prefix, display, xvfb_pid=0, wineserver_pid=0, kind=KIND):
        self.kind = kind
        self.loader = STUBS[kind]["loader"]
        self.directory = Path(directory).resolve()
        self.prefix = Path(prefix).resolve()
        self.display = display
        self.xvfb_pid = xvfb_pid
        self.wineserver_pid = wineserver_pid
        self.state_file = None
        self.scratch = self.directory / "scratch"
        self.scratch.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=str(self.prefix), WINEARCH=STUBS[kind]["arch"],
                        WINEDEBUG="-all", DISPLAY=display,
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        if kind == "stub64":  # Wine starts its own programs with this loader too
            self.env["WINELOADER"] = self.loader
        self.env.pop("WINSPY_TEXT", None)
        # TOLVEX_WINSPY_SERVER=0 runs every winspy command as a process of its own.
        self.serve_winspy = os.environ.get("TOLVEX_WINSPY_SERVER", "1") != "0"
        self._winspy_server = None

    def in_locale(self, locale):
        """This environment with every Wine program it starts from here on in
        the Unix locale `locale` ("ja_JP.UTF-8"): Wine takes each process's
        ANSI code page from its locale, so the same prefix, display and
        wineserver serve every code page. Programs already running keep theirs."""
        if locale not in generated_locales():
            raise WineError(f"the locale {locale} is not generated on this machine "
                            "(tests/wine/locales.txt lists what the tests need)")
        other = copy.copy(self)
        other.env = dict(self.env, LANG=locale, LC_ALL=locale)
        other._winspy_server = None  # a server of its own, in that locale
        return other

    # --- creation and teardown ---

    @classmethod
    def create(cls, directory, kind=KIND):
        """Makes a fresh prefix under directory for the stub kind, starts Xvfb
        on a free display and the prefix's wineserver, and boots the prefix."""
        directory = Path(directory).resolve()
        if directory.exists():
            shutil.rmtree(directory)
        (directory / "prefix").mkdir(parents=True)
        logs = directory / "logs"
        logs.mkdir()
        (logs / "wineserver.log").touch()
        read_end, write_end = os.pipe()
        with open(logs / "xvfb.log", "wb") as log:
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                 f"{SCREEN[0]}x{SCREEN[1]}x24",
                 "-nolisten", "tcp"], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                pass_fds=(write_end,), start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 1.0)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip():
            _end(xvfb.pid, "Xvfb")
            raise WineError("Xvfb reported no display")
        wine = cls(directory, directory / "prefix", ":" + number.decode().strip(), xvfb.pid,
                   kind=kind)
        try:
            with open(logs / "wineserver.log", "wb") as log:
                server = subprocess.Popen(["wineserver", "-f", "-p"], env=wine.env,
                                          stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                          start_new_session=True)
            wine.wineserver_pid = server.pid
            wine.call(["wineboot", "-i"], timeout=BOOT_TIMEOUT, log=logs / "wineboot.log")
            wine.import_registry(DESKTOP_SETTINGS)
        except BaseException:
            wine.teardown()
            raise
        return wine

    def save(self, state_file):
        Path(state_file).write_text(json.dumps(dict(
            directory=str(self.directory), prefix=str(self.prefix), display=self.display,
            xvfb_pid=self.xvfb_pid, wineserver_pid=self.wineserver_pid, kind=self.kind)))

    @classmethod
    def load(cls, state_file):
        wine = cls(**json.loads(Path(state_file).read_text()))
        wine.state_file = Path(state_file)
        return wine

    def teardown(self, remove_prefix=True):
        """Stops the prefix's wineserver (and so every Wine process of the
        prefix), then Xvfb; removes the prefix (some 600 MB), keeping the logs."""
        self._end_winspy_server()
        try:
            self.call(["wineserver", "-k"], timeout=30, check=False)
        except (subprocess.TimeoutExpired, OSError):
            pass
        _end(self.wineserver_pid, "wineserver")
        _end(self.xvfb_pid, "Xvfb")
        if remove_prefix:
            shutil.rmtree(self.prefix, ignore_errors=True)
            shutil.rmtree(self.scratch, ignore_errors=True)

    # --- running programs ---

    def call(self, argv, timeout=CALL_TIMEOUT, check=True, cwd=None, env=None, log=None,
             repeatable=False, started_mark=None):
        """Runs a Unix command in this environment (wine, wineboot,
        wineserver...); "wine" and "wineboot" go through the loader of this
        environment's stub. Returns (exit status, output). Output goes through a
        file, never a pipe: Wine may leave system processes behind that would
        hold a pipe open.

        Now and then on a loaded machine Wine fails to start a program: a
        status and not a word of output. A repeatable command (one that changes
        nothing, or ends in the same state however often it runs) is then run
        again, up to START_ATTEMPTS times. Any other action is
        tried again only when the program marks its start (started_mark, a
        text its output begins with once it runs) and the mark is missing: then
        nothing was started. Every other failure is reported at once."""
        for attempt in range(START_ATTEMPTS):
            if attempt:
                time.sleep(0.5)
            status, text = self._call_once(argv, timeout, cwd, env, log)
            if status == 0:
                break
            never_started = (started_mark not in text if started_mark is not None
                             else repeatable and not text.strip())
            if not never_started:
                break
        if check and status != 0:
            raise WineError(f"{argv} ended with {status}: {text}")
        return status, text

    def _call_once(self, argv, timeout, cwd, env, log):
        if argv[0] == "wine":
            argv = [self.loader, *argv[1:]]
        elif argv[0] == "wineboot":
            argv = [self.loader, "wineboot.exe", *argv[1:]]
        output = Path(log) if log else self.scratch / f"call-{uuid.uuid4().hex}.out"
        full_env = dict(self.env, **(env or {}))
        with open(output, "wb") as out:
            process = subprocess.Popen(argv, env=full_env, cwd=cwd, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=subprocess.STDOUT,
                                       start_new_session=True)
            try:
                status = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=10)
                raise
        text = output.read_text(errors="replace")
        if not log:
            output.unlink()
        return status, text

    def import_registry(self, text):
        """Imports registry settings given as the text of a .reg file."""
        path = self.scratch / f"settings-{uuid.uuid4().hex}.reg"
        path.write_text(text)
        self.call(["wine", "regedit", "/s", str(path)])
        path.unlink()
        if "environment]" in text.lower():  # as in reg()
            self._end_winspy_server()

    def winspy(self, *args, text=None, check=True, timeout=CALL_TIMEOUT):
        """Runs winspy with args; text (if given) travels in WINSPY_TEXT for
        an argument "-env-". Returns its parsed JSON output (or None)."""
        return self._winspy_at(WINSPY, args, text, check, timeout)

    def _winspy_at(self, program, args, text=None, check=True, timeout=CALL_TIMEOUT):
        if program == WINSPY and self.serve_winspy and args[0] in SERVED:
            given = [text if a == "-env-" and text is not None else a for a in args]
            status, out = self._server().ask(given, timeout)
            if check and status != 0:
                raise WineError(f"winspy {given} ended with {status}: {out}")
            return _last_json(out)
        argv = ["wine", str(program), *args]
        env = {"WINSPY_TEXT": text} if text is not None else None
        _, out = self.call(argv, timeout=timeout, check=check, env=env,
                           started_mark=WINSPY_STARTED)
        return _last_json(out)

    def command_line(self, exe, args=()):
        return " ".join([windows_quote(self.windows_path(exe)), *map(windows_quote, args)])

    def start(self, exe, args=(), command_line=None, cwd=None, env=None):
        """Starts a Windows program in the background and returns its
        WineProcess. command_line, when given, is used exactly as the program's
        command line (program name included); else it is built from exe and
        args. cwd is a host folder that becomes the current directory; env
        adds to or replaces variables of this environment (WINEDLLOVERRIDES)."""
        line = command_line if command_line is not None else self.command_line(exe, args)
        served = self.serve_winspy and cwd is None and env is None
        # winspy marks its start, then writes the pid or the error as soon as
        # it has tried to start the program: a failed run without the mark is
        # Wine failing to start winspy itself, and nothing was started; so is
        # ERROR_INTERNAL_ERROR. Any other error is the program's, reported at once.
        for attempt in range(START_ATTEMPTS):
            if attempt:
                time.sleep(0.5)
            last = attempt == START_ATTEMPTS - 1
            process = (self._start_served_once(line, last) if served
                       else self._start_once(line, cwd, env, last))
            if process:
                return process

    def _server(self):
        """This environment's winspy server, made at its first use."""
        if self._winspy_server is None:
            self._winspy_server = WinspyServer(self)
        return self._winspy_server

    def _start_served_once(self, line, last):
        """Starts the program through the winspy server (in this environment's
        folder and variables); None when Wine failed to start it and this was
        not the last try."""
        server = self._server()
        status, out = server.ask(["start", line])
        answer = json.loads(out.splitlines()[-1]) if out.strip() else {}
        if status == 0 and "pid" in answer:
            return ServedProcess(self, server, answer["pid"])
        if answer.get("error") == ERROR_INTERNAL_ERROR and not last:
            return None
        raise WineError(f"cannot start {line!r}: {out}")

    def _start_once(self, line, cwd, env, last):
        output = self.scratch / f"exec-{uuid.uuid4().hex}.out"
        with open(output, "wb") as out:
            popen = subprocess.Popen([self.loader, str(WINSPY), "exec", "-env-"],
                                     env=dict(self.env, **(env or {}), WINSPY_TEXT=line), cwd=cwd,
                                     stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + CALL_TIMEOUT
        while time.monotonic() < deadline:
            for text in output.read_text(errors="replace").splitlines():
                if text.startswith('{"pid"'):
                    return WineProcess(self, popen, output, json.loads(text)["pid"])
                if text.startswith('{"error"'):
                    popen.wait(timeout=CALL_TIMEOUT)
                    if json.loads(text)["error"] == ERROR_INTERNAL_ERROR and not last:
                        return None
                    raise WineError(f"cannot start {line!r}: {text}")
            if popen.poll() is not None and popen.poll() != 0:
                text = output.read_text(errors="replace")
                if WINSPY_STARTED not in text and not last:
                    return None
                raise WineError(f"winspy exec failed: {text}")
            time.sleep(0.05)
        popen.kill()
        popen.wait(timeout=10)
        raise TimeoutError(f"{line!r} did not start within {CALL_TIMEOUT} s")

    def run(self, exe, args=(), command_line=None, cwd=None, timeout=RUN_TIMEOUT, env=None):
        """Runs a Windows program to its end and returns its exit code (a
        timeout ends it and raises TimeoutError)."""
        return self.start(exe, args, command_line, cwd, env).wait(timeout)

    # --- windows ---

    def windows(self, pid=None, include_hidden=False):
        """Top-level windows (of the Windows process pid, or of all) with their
        controls, as winspy lists them."""
        args = ["list", str(pid or 0)] + (["all"] if include_hidden else [])
        return self.winspy(*args)

    def window(self, win):
        """The window win (a dict or a handle) as it is now, or None when it is gone."""
        hwnd = win["hwnd"] if isinstance(win, dict) else win
        return next((w for w in self.windows(include_hidden=True) if w["hwnd"] == hwnd), None)

    def wait_for_window(self, caption_or_predicate, timeout=WAIT_TIMEOUT, pid=None):
        """Waits until a visible top-level window appears whose caption equals
        the string given (or for which the predicate is true) and returns it."""
        if callable(caption_or_predicate):
            match = caption_or_predicate
        else:
            match = lambda w: w["caption"] == caption_or_predicate  # noqa: E731
        deadline = time.monotonic() + timeout
        while True:
            found = [w for w in self.windows(pid) if match(w)]
            if found:
                return found[0]
            if time.monotonic() > deadline:
                seen = [(w["caption"], w["class"]) for w in self.windows(pid)]
                raise TimeoutError(f"no window {caption_or_predicate!r} after {timeout} s; "
                                   f"windows: {seen}")
            time.sleep(0.1)

    def wait_until_gone(self, win, timeout=WAIT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.window(win) is not None:
            if time.monotonic() > deadline:
                raise TimeoutError(f"window {win['caption']!r} still there after {timeout} s")
            time.sleep(0.1)

    def controls(self, win):
        """The child controls of win, read afresh: dicts with hwnd, id, class,
        text, style, visible, enabled, checked (0/1/2 or None), focused,
        default, rect (relative to win's client area)."""
        current = self.window(win)
        if current is None:
            raise WineError("the window is gone")
        return current["controls"]

    def control(self, win, id_or_text):
        for c in self.controls(win):
            if c["id"] == id_or_text or (isinstance(id_or_text, str)
                                        and _label(c["text"]) == _label(id_or_text)):
                return c
        raise WineError(f"no control {id_or_text!r}")

    def message_box(self, win):
        """A message box read as {caption, text, buttons}: the text is the
        static control with id 65535, the buttons are the labels in order."""
        controls = self.controls(win)
        texts = [c["text"] for c in controls if c["class"].lower() == "static"
                 and c["id"] == 0xFFFF]
        return dict(caption=win["caption"], text=texts[0] if texts else None,
                    buttons=[c["text"] for c in controls if c["class"].lower() == "button"])

    def _hwnd(self, win):
        return str(win["hwnd"] if isinstance(win, dict) else win)

    def press(self, win, id_or_text):
        """Clicks a button (BM_CLICK) found by id or label ('&' ignored)."""
        self.winspy("press", self._hwnd(win), str(id_or_text))

    def press_then(self, win, id_or_text, gesture, *args):
        """Clicks a button and posts a gesture right behind it from the same
        winspy process: ("keys", *names) to the control with the focus, or
        ("click", x, y), or ("sysclose",). The program finds the gesture in its
        queue as soon as it takes up the click, however slowly Wine starts."""
        hwnd = self._hwnd(win)
        if gesture == "keys":
            args = _key_codes(args)
        self.winspy("press", hwnd, str(id_or_text), "+", gesture, hwnd, *map(str, args))

    def command(self, win, control_id):
        """Sends WM_COMMAND(control_id, BN_CLICKED) to win without the button."""
        self.winspy("command", self._hwnd(win), str(control_id))

    def set_text(self, win, id_or_text, text):
        """Replaces the text of a control (WM_SETTEXT); id_or_text "-" is win."""
        self.winspy("settext", self._hwnd(win), str(id_or_text), "-env-", text=text)

    def send_key(self, win, *keys):
        """Posts key presses (names of VK or virtual-key codes) to the control
        that has the focus in win."""
        self.winspy("keys", self._hwnd(win), *_key_codes(keys))

    def type_text(self, win, text):
        """Posts WM_CHAR for each character to the control that has the focus."""
        self.winspy("chars", self._hwnd(win), "-env-", text=text)

    def click(self, win, x, y):
        """Posts a left click at client point (x, y) of win to the control there."""
        return self.winspy("click", self._hwnd(win), str(x), str(y))

    def close(self, win, system_command=False):
        """Posts WM_CLOSE, or WM_SYSCOMMAND SC_CLOSE (the close box)."""
        self.winspy("sysclose" if system_command else "close", self._hwnd(win))

    def screenshot(self, name, window=None, path=None):
        """Saves a picture of the screen, or of the top-level window given
        alone, as wine-artefacts/<name>.png (or as path), for people to look
        at. It waits until the picture has settled: a program paints after its
        window shows, slowly on a loaded machine. A screen that keeps changing
        (a meter, a blinking caret at the wrong moment) is taken as it is
        after SETTLE_LIMIT seconds."""
        if path is None:
            ARTEFACTS.mkdir(parents=True, exist_ok=True)
            path = ARTEFACTS / f"{name}.png"
        path = Path(path)
        previous = None
        deadline = time.monotonic() + SETTLE_LIMIT
        while True:
            pixels = subprocess.run(
                ["import", "-window", "root", "-display", self.display, "-depth", "8", "rgb:-"],
                stdin=subprocess.DEVNULL, capture_output=True, timeout=CALL_TIMEOUT,
                check=True).stdout
            if pixels == previous or time.monotonic() > deadline:
                break
            previous = pixels
            time.sleep(0.25)
        crop = []
        if window is not None:
            left, top, right, bottom = (self.window(window) or window)["rect"]
            crop = ["-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage"]
        subprocess.run(["convert", "-size", f"{SCREEN[0]}x{SCREEN[1]}", "-depth", "8", "rgb:-",
                        *crop, str(path)], input=pixels, capture_output=True,
                       timeout=CALL_TIMEOUT, check=True)
        return path

    # --- Windows version ---

    def reg(self, *args, check=True):
        """Runs Wine's reg with args; returns (exit status, output). Every use
        here is a query, or an add or delete with /f, which ends in the same
        registry however often it runs: repeatable.

        A program takes its variables from its parent, and only a program that
        Wine starts afresh reads them from HKCU\\Environment: after a change
        there the winspy server (the parent of every program started) is ended,
        and the next command starts one that has the new variables."""
        result = self.call(["wine", "reg", *args], check=check, repeatable=True)
        if args and args[0] != "query" and any("environment" in str(a).lower() for a in args):
            self._end_winspy_server()
        return result

    def _end_winspy_server(self):
        if self._winspy_server is not None:
            self._winspy_server.stop()

    def set_windows_version(self, version, exe_name=None):
        """Makes Wine report version (a key of WINDOWS_VERSIONS) to programs
        named exe_name (a file name like "sfx.exe"), or to every program."""
        if version not in WINDOWS_VERSIONS:
            raise ValueError(f"unknown Windows version {version!r}")
        key = r"HKCU\Software\Wine" + (rf"\AppDefaults\{exe_name}" if exe_name else "")
        self.reg("add", key, "/v", "Version", "/d", version, "/f")

    def code_page(self):
        """The ANSI code page (GetACP) of the programs this environment starts."""
        return self.winspy("version")["acp"]

    def windows_version(self, exe_name=None):
        """GetVersion() as a program named exe_name sees it (a copy of winspy
        under that name asks): {"major", "minor", "build", "nt", "raw"}."""
        program = WINSPY
        if exe_name:
            folder = self.scratch / f"version-{uuid.uuid4().hex}"
            folder.mkdir()
            program = folder / exe_name
            shutil.copyfile(WINSPY, program)
        raw = self._winspy_at(program, ["version"])["version"]
        return dict(raw=raw, major=raw & 0xFF, minor=(raw >> 8) & 0xFF,
                    build=(raw >> 16) & 0x7FFF, nt=not raw & 0x80000000)

    # --- drives and paths ---

    def map_drive(self, folder, letter=None, label=None, kind=None):
        """Maps a drive letter onto a host folder (a dosdevices link) and
        returns the letter ("D"). label becomes the volume label (the file
        .windows-label in the folder); kind ("floppy", "cdrom", "hd", "network")
        sets the drive type. Without letter the first free one from D on.

        Wine's mount manager learns drives, their types and labels only when
        the prefix starts, so this restarts the environment (see restart):
        every Wine program of the prefix ends. Tests that map drives therefore
        run alone (files named *_serial_test.py), and a label cannot change
        while a program runs."""
        folder = Path(folder).resolve()
        if label is not None:
            (folder / ".windows-label").write_text(label + "\n")
        devices = self.prefix / "dosdevices"
        for candidate in [letter] if letter else "defghijklmnopqrstuvwxy":
            link = devices / f"{candidate.lower()}:"
            if link.is_symlink() and letter:
                link.unlink()
            try:
                os.symlink(folder, link)
            except FileExistsError:
                continue
            if kind:
                self.import_registry("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\n"
                                     f'"{candidate.upper()}:"="{kind}"\n')
            self.restart()
            return candidate.upper()
        raise WineError("no free drive letter")

    def unmap_drive(self, letter):
        link = self.prefix / "dosdevices" / f"{letter.lower()}:"
        if link.is_symlink():
            link.unlink()
        self.reg("delete", r"HKLM\Software\Wine\Drives", "/v", f"{letter.upper()}:", "/f",
                 check=False)

    def restart(self):
        """Ends every Wine process of the prefix and its wineserver, and starts
        a new wineserver, so that Wine reads drives and labels afresh. The
        state file (when there is one) gets the new wineserver's pid."""
        self.call(["wineserver", "-k"], check=False)
        _end(self.wineserver_pid, "wineserver")
        with open(self.directory / "logs" / "wineserver.log", "ab") as log:
            server = subprocess.Popen(["wineserver", "-f", "-p"], env=self.env,
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                      start_new_session=True)
        self.wineserver_pid = server.pid
        if self.state_file:
            self.save(self.state_file)
        self.winspy("version")  # starts the prefix's services, the mount manager among them

    def volume_information(self, root):
        """GetVolumeInformationA and GetDriveTypeA for root ("D:\\"), seen from
        a Windows program: {"ok", "label", "serial", "type", "filesystem"}."""
        return self.winspy("volume", root, check=False)

    def windows_path(self, host_path):
        """The Windows path of a host file: through a mapped drive or C: when
        it lies in one, else through Z: (the host's root)."""
        path = Path(host_path).resolve()
        devices = self.prefix / "dosdevices"
        best = None
        for link in devices.iterdir() if devices.exists() else []:
            if len(link.name) != 2 or not link.is_symlink() or link.name == "z:":
                continue
            target = link.resolve()
            if path == target or target in path.parents:
                if best is None or len(str(target)) > len(str(best[1])):
                    best = (link.name.upper(), target)
        if best:
            rest = path.relative_to(best[1]).parts
            return str(PureWindowsPath(best[0] + "\\", *rest))
        return "Z:" + str(path).replace("/", "\\")

    def host_path(self, windows_path):
        """The host path of a Windows path on a drive of the prefix."""
        p = PureWindowsPath(windows_path)
        link = self.prefix / "dosdevices" / p.drive.lower()
        return link.resolve().joinpath(*p.parts[1:])


def _label(text):
    return (text or "").replace("&", "").lower()


if __name__ == "__main__":
    # For the build and the demo: "harness.py plan" prints each stub the Wine
    # tests run on and where (stub=here;stub64=here, or stub=guest where the
    # 32-bit lane runs it); "harness.py stubs" the stubs this machine runs itself.
    if sys.argv[1:] == ["plan"]:
        print(";".join(f"{kind}={where}" for kind, where in wine_plan().items()))
    elif sys.argv[1:] == ["stubs"]:
        print(";".join(machine_stubs()))
    else:
        sys.exit("usage: harness.py plan|stubs")
