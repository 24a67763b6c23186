#!/usr/bin/env python3
"""Info-ZIP UnZip 6.0 for Windows, the benchmark's Windows peer: its source
from Debian's source package `unzip` (with Debian's patches), fetched with
apt-get source through a list of source packages of the same sources the
machine's apt already uses (a deb-src twin of each deb entry, in a folder of
its own, so the machine's apt settings stay as they are), built with
mingw-w64 at -O2 by UnZip's own makefile for gcc on Win32, the C CRC code
(the assembler one is i386 only).

gcc 12's mingw-w64 headers declare intrinsics whose parameter names UnZip's
headers define as macros (CR, among others): its Win32 sources take
<windows.h> first, before any of UnZip's own.

usage: unzip_exe.py WORK_DIR [stub|stub64]   (prints the built program's path)"""
import re
import shutil
import subprocess
import sys
from pathlib import Path

# The cross compiler for each stub's Windows.
COMPILERS = {"stub": "i686-w64-mingw32", "stub64": "x86_64-w64-mingw32"}
WIN32_SOURCES = ["win32/win32.c", "win32/nt.c", "win32/win32i64.c"]


def source_lists(folder):
    """A deb-src twin of every deb entry of the machine's apt sources, in
    folder (a sources.list.d of its own)."""
    folder.mkdir(parents=True, exist_ok=True)
    apt = Path("/etc/apt")
    for n, path in enumerate(sorted(apt.glob("sources.list.d/*.sources"))):
        text = re.sub(r"^Types:.*$", "Types: deb-src", path.read_text(), flags=re.M)
        (folder / f"source-{n}.sources").write_text(text)
    lines = []
    for path in [apt / "sources.list", *sorted(apt.glob("sources.list.d/*.list"))]:
        if path.is_file():
            lines += [re.sub(r"^deb(\s)", r"deb-src\1", line) for line in
                      path.read_text().splitlines() if re.match(r"^deb\s", line)]
    (folder / "source.list").write_text("\n".join(lines) + "\n")


def fetch(work):
    """Debian's unzip source, unpacked and patched, under work; its folder."""
    settings = work / "apt"
    source_lists(settings / "sources.list.d")
    (settings / "lists" / "partial").mkdir(parents=True, exist_ok=True)
    options = ["-o", "Dir::Etc::SourceList=/dev/null",
               "-o", f"Dir::Etc::SourceParts={settings / 'sources.list.d'}",
               "-o", f"Dir::State::Lists={settings / 'lists'}",
               "-o", "Dir::Cache::pkgcache=", "-o", "Dir::Cache::srcpkgcache=",
               "-o", "APT::Sandbox::User=root", "-qq"]
    subprocess.run(["apt-get", *options, "update"], check=True, stdout=subprocess.DEVNULL)
    download = work / "source"
    shutil.rmtree(download, ignore_errors=True)
    download.mkdir()
    subprocess.run(["apt-get", *options, "source", "unzip"], cwd=download, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return next(p for p in download.iterdir() if p.is_dir() and p.name.startswith("unzip-"))


def build(work, kind):
    """UnZip for the stub kind's Windows, built under work; the program's path."""
    work = Path(work)
    tree = fetch(work)
    for name in WIN32_SOURCES:
        path = tree / name
        path.write_text("#include <windows.h>\n" + path.read_text(errors="surrogateescape"),
                        errors="surrogateescape")
    prefix = COMPILERS[kind]
    subprocess.run(["make", "-f", "win32/Makefile.gcc", f"CC={prefix}-gcc",
                    f"RC={prefix}-windres", f"AR={prefix}-ar", "NOASM=1",
                    "CC_CPU_OPT=-mtune=generic", "unzip.exe"],
                   cwd=tree, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    program = work / "unzip.exe"
    shutil.copy(tree / "unzip.exe", program)
    return program


if __name__ == "__main__":
    print(build(Path(sys.argv[1]).resolve(), sys.argv[2] if len(sys.argv) > 2 else "stub64"))
