"""A folder packed by tolvex-build itself (no ZIP in between) comes back
whole under Wine: the self-extractor, run unattended, gives exactly the files
of the folder -- contents, names with a character of the ANSI code page, and
modification times -- and its empty folder; the same for an archive that
Python's zipfile wrote to a pipe, which the builder lays out again, and for
archives in methods the stub cannot read, which --recompress deflates again."""
import subprocess

import pytest
import zipmaker

from sfx_maker import Session, listing, write_tree

import harness

pytestmark = pytest.mark.not_in_lane("the builder's round trips; the stub's side is the producers' extraction")


FILES = {
    "readme.txt": b"Read me first.\r\n",
    "docs/guide.txt": b"A guide\n" * 3000,
    "docs/deep/caf\u00e9.txt": b"a name in code page 1252\n",
    "empty.txt": b"",
}


def build_and_extract(wine, workdir, given, name, options=()):
    """Builds name.exe from given (a folder or an archive), runs it unattended
    into workdir/out and returns that folder."""
    exe = workdir / f"{name}.exe"
    subprocess.run([str(harness.BUILDER), "--stub", str(harness.STUB), *options, "-o", str(exe),
                    str(given)], check=True, timeout=60)
    target = workdir / "out"
    with Session(wine, exe, args=["/auto", wine.windows_path(target)], expect_dialog=False) as s:
        assert s.wait_exit() == 0
    return target


def test_folder_round_trip(wine, workdir):
    source = write_tree(workdir / "src", FILES)
    (source / "nothing-here").mkdir()
    target = build_and_extract(wine, workdir, source, "folder")
    assert listing(target) == listing(source)
    assert (target / "nothing-here").is_dir()


def test_streamed_archive_round_trip(wine, workdir):
    source = write_tree(workdir / "src", FILES)
    archive = zipmaker.write_files(workdir / "streamed.zip", source, sorted(FILES), "deflated",
                                   stream=True)
    target = build_and_extract(wine, workdir, archive, "streamed")
    assert listing(target) == listing(source)


# The ids become folder names on the stub's command line: none may hold
# "-info", the stub's information switch wherever it stands.
@pytest.mark.parametrize("producer", [
    ["zip", "-q", "-X", "-r", "-Z", "bzip2"],
    ["7zz", "a", "-bd", "-bso0", "-tzip", "-mtc=off", "-mm=LZMA"],
], ids=["zip-bzip2", "7zz-lzma"])
def test_recompressed_archive_round_trip(wine, workdir, producer):
    # ASCII names: Info-ZIP writes others as raw bytes without the UTF-8 flag.
    files = {name: data for name, data in FILES.items() if name.isascii()}
    source = write_tree(workdir / "src", files)
    archive = workdir / "other-method.zip"
    subprocess.run([*producer, str(archive), *sorted(files)], cwd=source, check=True, timeout=60)
    target = build_and_extract(wine, workdir, archive, "recompressed", ["--recompress"])
    assert listing(target) == listing(source)
