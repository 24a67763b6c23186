"""Names in every language under Wine: archives whose names are UTF-8 --
flagged (bit 11) by Python's zipfile and 7-Zip, carried in the Unicode Path
field by Info-ZIP zip -- built into self-extractors by tolvex-build (which
keeps them UTF-8), extract under exactly the names unzip and 7-Zip give on
Linux, in a Western (1252) and a Cyrillic (1251) code page. Hostile names --
an overlong "..", a full-width solidus between two dots, a name that is not
UTF-8, a Unicode Path field whose CRC does not match -- are refused or
ignored, and nothing lands outside the target.

The locale ru_RU.UTF-8 must exist on the machine (scripts/setup.sh)."""
import shutil
import subprocess

import pytest
import zipmaker

from sfx_maker import (Session, build, contents, listing, unzip_reference, write_tree,
                       zip_tree)

FILES = {
    "Кириллица/файл.txt": b"kirillica\r\n",
    "Ελληνικά.txt": b"ellinika\r\n" * 50,
    "日本語/ファイル.txt": b"nihongo\r\n",
    "عربي.txt": b"arabi\r\n",
    "e\u0301te\u0301.txt": b"combining marks\r\n",
    "\U0001F600 smile.txt": b"outside the BMP\r\n",
}

# (code page, Unix locale; None: the session's own)
LOCALES = [(1252, None), (1251, "ru_RU.UTF-8")]

UNSAFE = "Unsafe file name in Zip file: "


def seven_zip_reference(archive, folder):
    """What 7-Zip extracts from archive, as a listing."""
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    subprocess.run(["7zz", "x", "-bd", "-bso0", f"-o{folder}", str(archive)], check=True,
                   timeout=120)
    return listing(folder)


def run_unattended(wine, exe, target):
    with Session(wine, exe, args=["/auto", wine.windows_path(target)],
                 expect_dialog=False) as s:
        return s.wait_exit()


# Info-ZIP zip in a UTF-8 locale writes its names as they are, with neither
# the flag nor the Unicode Path field: unzip takes them for the local
# character set. The builder keeps such names' bytes unless told what they
# are (and warns); told --input-names utf8, it marks them for the stub.
PRODUCERS = [
    pytest.param("infozip", id="zip"),
    pytest.param("7zip", id="7zz"),
    pytest.param("python", id="zipfile"),
]


@pytest.mark.parametrize("code_page,locale", LOCALES, ids=[str(c) for c, _ in LOCALES])
@pytest.mark.parametrize("producer", PRODUCERS)
def test_names_in_every_language_extract_as_on_linux(wine, workdir, producer, code_page, locale):
    w = wine.in_locale(locale) if locale else wine
    assert w.code_page() == code_page, "Wine runs another code page (is the locale generated?)"
    source = write_tree(workdir / "src", FILES)
    archive = zip_tree(source, workdir / "names.zip", producer, deflate=True)
    by_unzip = unzip_reference(archive, workdir / "unzip")
    by_7zip = seven_zip_reference(archive, workdir / "7z")
    assert {n: d for n, (d, _) in by_unzip.items()} == FILES
    assert {n: d for n, (d, _) in by_7zip.items()} == FILES
    told = ["--input-names", "utf8"] if producer == "infozip" else []
    exe = build(archive, workdir / f"{producer}.exe", extra=told)
    target = workdir / "out"
    assert run_unattended(w, exe, target) == 0
    got = listing(target)
    assert sorted(got) == sorted(by_unzip)
    for name, (data, mtime) in by_unzip.items():
        assert got[name] == (data, mtime), name


def python_zip(path, entries):
    """A zipfile archive of (header name, data, extra field) in order."""
    zipmaker.write({"archive": str(path), "date": [2021, 5, 3, 12, 0, 0],
                    "entries": [{"name": name, "bytes": data, "extra": extra}
                                for name, data, extra in entries]})
    return path


def unicode_path(header_name, name):
    """Info-ZIP's Unicode Path field for an entry named header_name."""
    return zipmaker.unicode_path_field(name, crc_of=header_name)


def rename_flagged(exe, placeholder, raw):
    """Gives the entry named placeholder the name bytes raw (of the same
    length) in its local header, flagged UTF-8, where the stub reads them
    (the builder refuses such names)."""
    data = bytearray(exe.read_bytes())
    at = data.find(placeholder)
    assert at > 30 and data[at - 30:at - 26] == b"PK\x03\x04"
    data[at:at + len(raw)] = raw
    data[at - 30 + 7] |= 0x08  # bit 11 of the flags
    exe.write_bytes(bytes(data))


HOSTILE = [
    # (id, the placeholder's bytes in the archive, what the stub then reads)
    ("overlong-dots", b"XXXX/escaped.txt", b"\xc0\xae\xc0\xae/escaped.txt"),
    ("overlong-slash", b"..XXXescaped.txt", b"..\xe0\x80\xafescaped.txt"),
    ("not-utf8", b"Xescaped.txt", b"\xe4escaped.txt"),
    ("surrogate", b"XXXescaped.txt", b"\xed\xa0\x80escaped.txt"),
]


@pytest.mark.parametrize("placeholder,raw", [h[1:] for h in HOSTILE], ids=[h[0] for h in HOSTILE])
def test_hostile_utf8_names_are_refused(wine, workdir, placeholder, raw):
    archive = python_zip(workdir / "hostile.zip", [("ok.txt", b"ok\r\n", b""),
                                                  (placeholder.decode(), b"x\r\n", b"")])
    exe = build(archive, workdir / "hostile.exe")
    rename_flagged(exe, placeholder, raw)
    target = workdir / "sub" / "out"
    with Session(wine, exe, args=["/auto", wine.windows_path(target)],
                 expect_dialog=False) as s:
        box, read = s.box()
        assert read["text"].startswith(UNSAFE), read["text"]
        s.answer(box, "OK")
        assert s.wait_exit() == 2
    assert contents(target) == {"ok.txt": b"ok\r\n"}
    assert sorted(p.name for p in (workdir / "sub").iterdir()) == ["out"]
    assert not list(workdir.glob("escaped*"))


def test_look_alike_separators_and_a_stale_unicode_path_stay_inside(wine, workdir):
    """A full-width solidus between two dots is a letter, not a separator; a
    Unicode Path field whose CRC is not the header name's is ignored."""
    archive = python_zip(workdir / "lookalike.zip", [
        ("a.\uff0f.b", b"fullwidth\r\n", b""),
        ("..\uff0f..\uff0fx.txt", b"two\r\n", b""),
        ("stale.txt", b"stale\r\n", unicode_path("other.txt", "../escaped.txt")),
        ("kept.txt", b"kept\r\n", unicode_path("kept.txt", "Grüße.txt")),
    ])
    exe = build(archive, workdir / "lookalike.exe")
    target = workdir / "sub" / "out"
    assert run_unattended(wine, exe, target) == 0
    expected = {n: d for n, (d, _) in unzip_reference(archive, workdir / "unzip").items()}
    assert contents(target) == expected == {
        "a.\uff0f.b": b"fullwidth\r\n", "..\uff0f..\uff0fx.txt": b"two\r\n",
        "stale.txt": b"stale\r\n", "Grüße.txt": b"kept\r\n"}
    assert sorted(p.name for p in (workdir / "sub").iterdir()) == ["out"]
