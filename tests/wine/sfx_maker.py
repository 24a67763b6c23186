"""Makes self-extractors for the Wine tests: a folder of files, zipped by a
real producer (Info-ZIP zip, 7-Zip, Python's zipfile), turned into a built
executable by tolvex-build, with an icon file and version information to
brand it; and drives the main dialog of a running one."""
import os
import shutil
import struct
import subprocess
import time
import zlib
from pathlib import Path

import contract
import harness
import zipmaker  # tests/support, on the path that conftest.py sets

BUILDER = harness.BUILDER
TITLE = contract.TITLE

# Control ids of the main dialog, as the catalogue names them.
INTRO = contract.CONTROLS["IntroText"]
OVERWRITE = contract.CONTROLS["OverwriteBox"]
FOLDER = contract.CONTROLS["FolderEdit"]
STATUS = contract.CONTROLS["StatusLine"]
HIDDEN_BOX = contract.CONTROLS["HiddenBox"]
BROWSE = contract.CONTROLS["Browse"]
METER = contract.CONTROLS["Meter"]
# Its Unzip and Close buttons; a message box's OK button.
UNZIP, CLOSE = contract.BUTTONS["IDOK"], contract.BUTTONS["IDCANCEL"]
IDOK = contract.BUTTONS["IDOK"]

# The report of a run that unzipped every entry.
SUCCESS = contract.MESSAGES["Success"]
# The box a self-extractor shows when its own file is damaged, as it must read.
HEADER_CORRUPT = ("Tolvex Self-Extractor header corrupt.  Possible cause:  bad disk or file "
                  "transfer error")

# An even number of seconds (DOS times have 2-second steps) in 2021.
FILE_TIME = 1_620_000_000


def write_tree(root, files):
    """Writes {relative path: bytes} below root, every file with FILE_TIME
    (plus 2 s per file, so that the times differ) as its modification time."""
    root = Path(root)
    for n, (name, data) in enumerate(sorted(files.items())):
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        os.utime(path, (FILE_TIME + 2 * n, FILE_TIME + 2 * n))
    return root


def zip_tree(root, archive, producer="python", deflate=True):
    """Zips the files below root (names relative to it) into archive."""
    root, archive = Path(root), Path(archive).resolve()
    archive.unlink(missing_ok=True)
    names = sorted(str(p.relative_to(root)) for p in root.rglob("*") if p.is_file())
    if producer == "python":
        zipmaker.write_files(archive, root, names, "deflated" if deflate else "stored")
    elif producer == "infozip":
        subprocess.run(["zip", "-q", "-X", "-0" if not deflate else "-6", str(archive), *names],
                       cwd=root, check=True, timeout=120)
    elif producer == "7zip":
        subprocess.run(["7zz", "a", "-bd", "-bso0", "-tzip", "-mx=5" if deflate else "-mx=0",
                        "-mtc=off", str(archive), *names], cwd=root, check=True, timeout=120)
    else:
        raise ValueError(producer)
    return archive


def build(archive, output, flags=0, folder=None, caption=None, extra=(), stub=None):
    """Runs tolvex-build on archive (with the stub under test, or the one
    given); returns the built executable's path."""
    argv = [str(BUILDER), "--stub", str(stub or harness.STUB), "--flags", f"{flags:x}", "-o",
            str(output)]
    if folder is not None:
        argv += ["--folder", folder]
    if caption is not None:
        argv += ["--caption", caption]
    subprocess.run(argv + list(extra) + [str(archive)], check=True, timeout=60)
    return Path(output)


def make_sfx(workdir, files, name="sample.exe", producer="python", deflate=True, **options):
    """A self-extractor named name in workdir holding files."""
    source = write_tree(Path(workdir) / f"src-{Path(name).stem}", files)
    archive = zip_tree(source, Path(workdir) / f"{Path(name).stem}.zip", producer, deflate)
    return build(archive, Path(workdir) / name, **options)


SAMPLE = {
    "readme.txt": b"Read me first.\r\n",
    "docs/guide.txt": b"A guide\n" * 200,
    "docs/deep/notes.txt": b"deep notes\n",
    "empty.txt": b"",
}


def is_main_dialog(window):
    # A caption of None is a window that did not answer WM_GETTEXT in time (a
    # busy emulated machine): not known yet, so not taken for the dialog.
    return window["class"] == "#32770" and window["caption"] not in (None, TITLE)


def is_message_box(window):
    return window["class"] == "#32770" and window["caption"] == TITLE


class Session:
    """A running self-extractor and its main dialog."""

    def __init__(self, wine, exe, args=(), caption=None, command_line=None, expect_dialog=True,
                 env=None):
        self.wine = wine
        self.exe = Path(exe)
        self.process = wine.start(exe, args, command_line=command_line, env=env)
        self.dialog = None
        if expect_dialog:
            match = (lambda w: w["caption"] == caption) if caption else is_main_dialog
            self.dialog = wine.wait_for_window(match, pid=self.process.pid)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.kill()

    def controls(self):
        return {c["id"]: c for c in self.wine.controls(self.dialog)}

    def control(self, control_id):
        return self.controls().get(control_id)

    def box(self, timeout=harness.WAIT_TIMEOUT):
        """Waits for a message box of this process; returns (window, read)."""
        win = self.wine.wait_for_window(is_message_box, timeout=timeout, pid=self.process.pid)
        return win, self.wine.message_box(win)

    def default_button(self, win):
        return next((c["text"] for c in self.wine.controls(win) if c.get("default")), None)

    def answer(self, win, button):
        self.wine.press(win, button)
        self.wine.wait_until_gone(win)

    def expect_success(self, count, timeout=harness.WAIT_TIMEOUT):
        """Waits for the box that reports count files unzipped and answers it;
        returns what the box said."""
        box, read = self.box(timeout=timeout)
        assert read["text"] == SUCCESS % count
        self.answer(box, IDOK)  # by id: Wine names the button in the locale's language
        return read

    def close_dialog(self):
        """Presses Close; the program must end with 0."""
        self.wine.press(self.dialog, CLOSE)
        assert self.wait_exit() == 0

    def wait_exit(self, timeout=harness.RUN_TIMEOUT):
        return self.process.wait(timeout)

    def screenshot(self, name):
        return self.wine.screenshot(name)


def listing(root):
    """{relative path with '/': (bytes, mtime)} of every file below root."""
    root = Path(root)
    return {str(p.relative_to(root)).replace(os.sep, "/"): (p.read_bytes(), int(p.stat().st_mtime))
            for p in sorted(root.rglob("*")) if p.is_file()}


def contents(root):
    """{relative path with '/': bytes} of every file below root."""
    return {name: data for name, (data, _) in listing(root).items()}


def unzip_reference(archive, folder):
    """What Info-ZIP unzip extracts from archive, as a listing."""
    folder = Path(folder)
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    subprocess.run(["unzip", "-qq", "-o", str(archive), "-d", str(folder)], check=True,
                   timeout=120)
    return listing(folder)


def wait_for(predicate, timeout=harness.WAIT_TIMEOUT, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("condition not met")
        time.sleep(interval)


# --- an icon file and version information, for --icon and --version-info ---


def bitmap_image(size, bits):
    """An icon image as a DIB: header with twice the height, palette, colour
    rows and the AND mask."""
    colour_row = (size * bits + 31) // 32 * 4
    mask_row = (size + 31) // 32 * 4
    palette = 1 << bits if bits <= 8 else 0
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0, 0, 0, 0, 0, 0)
    return (header + bytes([0x00, 0x40, 0xC0, 0x00]) * palette + bytes([0x11]) * colour_row * size
            + bytes(mask_row * size))


def png_image(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes([0x20, 0x90, 0xE0, 0xFF]) * size for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# (size, bits per pixel, PNG) of the images of the icon file.
IMAGES = [(16, 4, False), (32, 8, False), (48, 32, False), (256, 32, True)]


def write_icon(path, images=IMAGES):
    directory = struct.pack("<HHH", 0, 1, len(images))
    data = b""
    offset = 6 + 16 * len(images)
    for size, bits, png in images:
        image = png_image(size) if png else bitmap_image(size, bits)
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 16 if bits == 4 else 0, 0, 1,
                                 bits, len(image), offset + len(data))
        data += image
    path.write_bytes(directory + data)
    return path


VERSION = {
    "ProductName": "Frobnicator Suite",
    "CompanyName": "Tolvex Tests Ltd.",
    "FileDescription": "Frobnicator \u00e9dition sp\u00e9ciale \u4e2d\u6587",
    "FileVersion": "1.2.3.4",
    "ProductVersion": "65535.0.7.12",
    "LegalCopyright": "\u00a9 2027 \u00dcnic\u00f8de \"quoted\"",
    "OriginalFilename": "setup.exe",
    "Comments": "built by the Wine tests",
}


def options(icon, version=VERSION):
    extra = ["--icon", str(icon)]
    for key, value in version.items():
        extra += ["--version-info", f"{key}={value}"]
    return extra
