"""A self-extractor built with --icon and --version-info: it still starts,
checks itself and extracts; what programs read of it inside Windows (the
version information through GetFileVersionInfo and VerQueryValue, the icon
group through the resource calls) is what the builder was given. The icon
file (sfx_maker.write_icon) holds 4-, 8- and 32-bit bitmaps and a
PNG-compressed 256-pixel image, the kinds a current .ico holds."""
import random
import subprocess

import pytest

import harness
from sfx_maker import IMAGES, SAMPLE, VERSION, Session, contents, make_sfx, options, write_icon

pytestmark = pytest.mark.skipif(not harness.BUILDER.exists(), reason="no tolvex-build")


@pytest.fixture
def branded(workdir):
    icon = write_icon(workdir / "brand.ico")
    return make_sfx(workdir, SAMPLE, name="branded.exe", extra=options(icon))


def test_branded_file_starts_checks_itself_and_extracts(wine, workdir, branded):
    target = workdir / "out"
    with Session(wine, branded, args=["/auto", wine.windows_path(target)],
                 expect_dialog=False) as s:
        assert s.wait_exit() == 0
    assert contents(target) == SAMPLE


@pytest.mark.parametrize("codepage, language, codepage_read", [
    (None, 0, 1200),       # neutral, Unicode
    ("932", 0x0411, 932),  # Japanese
    ("1252", 0, 1252),     # a code page of many languages: neutral language
])
def test_version_info_read_inside_windows_is_what_was_given(wine, workdir, codepage, language,
                                                            codepage_read):
    extra = options(write_icon(workdir / "brand.ico"))
    if codepage:
        extra += ["--codepage", codepage]
    exe = make_sfx(workdir, SAMPLE, name="version.exe", extra=extra)
    read = wine.winspy("versioninfo", wine.windows_path(exe))
    assert read == {"found": True, "fileVersion": "1.2.3.4", "productVersion": "65535.0.7.12",
                    "language": language, "codePage": codepage_read, "strings": VERSION}


def test_icon_group_lists_the_sizes_given_and_every_image_loads(wine, workdir, branded):
    read = wine.winspy("icongroup", wine.windows_path(branded))
    assert read["found"]
    assert [(i["width"], i["height"], i["bits"]) for i in read["images"]] == [
        (size, size, bits) for size, bits, _ in IMAGES]
    assert all(i["present"] for i in read["images"]), read
    # Wine makes icons of bitmaps and of PNG images alike.
    assert all(i["loads"] for i in read["images"]), read
    # The shell extracts the large and the small image of the one icon.
    assert wine.winspy("icons", wine.windows_path(branded))["extracted"] == 2


def test_without_the_options_the_file_keeps_the_stubs_icon_and_has_no_version(wine, workdir):
    exe = make_sfx(workdir, SAMPLE, name="plain.exe")
    assert wine.winspy("versioninfo", wine.windows_path(exe))["found"] is False
    read = wine.winspy("icongroup", wine.windows_path(exe))
    assert [(i["width"], i["bits"], i["present"]) for i in read["images"]] == [
        (32, 4, True), (16, 4, True)]


def test_spanned_set_with_the_options_carries_them_and_its_test_passes(wine, workdir):
    # Disk 1's self-extractor of a multi-disk set wears the icon and the
    # version information too; the builder's --test walks the whole set.
    icon = write_icon(workdir / "brand.ico")
    big = {"data.bin": random.Random(41).randbytes(200_000), **SAMPLE}
    exe = make_sfx(workdir, big, name="set/SETUP.EXE", extra=options(icon) + ["--span", "64k"])
    first = exe.parent / "disk1" / "SETUP.EXE"
    assert (exe.parent / "disk2").is_dir()
    test = subprocess.run([str(harness.BUILDER), "--test", str(first)], capture_output=True,
                          text=True, timeout=120)
    assert test.returncode == 0, test.stdout + test.stderr
    read = wine.winspy("versioninfo", wine.windows_path(first))
    assert read["strings"] == VERSION
