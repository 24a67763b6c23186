"""A self-extractor built with --icon and --version-info: it still starts,
checks itself and extracts; what programs read of it inside Windows (the
version information through GetFileVersionInfo and VerQueryValue, the icon
group through the resource calls) is what the builder was given. The icon
file is made here: 4-, 8- and 32-bit bitmaps and a PNG-compressed 256-pixel
image, the kinds a current .ico holds."""
import random
import struct
import subprocess
import zlib

import pytest

import harness
from sfx_maker import SAMPLE, Session, contents, make_sfx

pytestmark = pytest.mark.skipif(not harness.BUILDER.exists(), reason="no tolvex-build")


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
