"""Checks the PE details of the built stub that the builder and Windows rely
on: machine, subsystem, alignment, imports, the export directory, the icon
group and the free room for one more section header. Reads the file itself.

Environment: TOLVEX_STUB (the stub), TOLVEX_SOURCE_DIR (the repository)."""
import os
import struct
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pe_file  # noqa: E402

SOURCE_DIR = Path(os.environ.get("TOLVEX_SOURCE_DIR", Path(__file__).resolve().parents[2]))
STUB = Path(os.environ.get("TOLVEX_STUB", SOURCE_DIR / "build/stub/tolvex-sfx.exe"))
sys.path.insert(0, str(SOURCE_DIR / "tools"))
import make_icon  # noqa: E402

ALLOWED_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "ADVAPI32.DLL"}
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002
IMAGE_FILE_32BIT_MACHINE = 0x0100
IMAGE_FILE_DLL = 0x2000


@pytest.fixture(scope="module")
def stub():
    data = STUB.read_bytes()
    print(f"SIZE stub {len(data)}")
    return pe_file.parse(data)


def test_machine_and_header_values(stub):
    o = stub.optional
    assert stub.machine == pe_file.MACHINE_I386
    assert o["Magic"] == pe_file.OPTIONAL_MAGIC_PE32
    assert o["Subsystem"] == pe_file.SUBSYSTEM_WINDOWS_GUI
    # Windows 95 refuses images whose subsystem or OS version is above 4.0.
    assert (o["MajorSubsystemVersion"], o["MinorSubsystemVersion"]) == (4, 0)
    assert (o["MajorOperatingSystemVersion"], o["MinorOperatingSystemVersion"]) == (4, 0)
    assert o["FileAlignment"] == 512
    assert o["SectionAlignment"] == 4096


def test_characteristics(stub):
    c = stub.characteristics
    assert c & IMAGE_FILE_EXECUTABLE_IMAGE
    assert c & IMAGE_FILE_32BIT_MACHINE
    assert c & IMAGE_FILE_RELOCS_STRIPPED  # loads at its image base, no relocations
    assert not c & IMAGE_FILE_DLL
    assert stub.directories[pe_file.DIRECTORY_RELOCATION] == (0, 0)
    assert stub.directories[pe_file.DIRECTORY_TLS] == (0, 0)


def test_imports_only_the_four_system_dlls(stub):
    imports = stub.imports()
    names = {name.upper() for name in imports}
    assert names <= ALLOWED_DLLS, f"unexpected imports: {sorted(names - ALLOWED_DLLS)}"
    assert "KERNEL32.DLL" in names
    assert "ExitProcess" in imports[next(n for n in imports if n.upper() == "KERNEL32.DLL")]


def test_export_directory_names_the_module_and_lists_nothing(stub):
    exports = stub.export_directory()
    assert exports is not None, "no export directory"
    assert exports["name"] == "PE32E.SFX"
    assert exports["NumberOfFunctions"] == 0
    assert exports["NumberOfNames"] == 0


def test_icon_group_1_holds_the_two_16_colour_images_of_the_source(stub):
    images = pe_file.icon_group(stub, 1)
    assert images is not None, "no icon group 1"
    assert sorted((i["width"], i["height"]) for i in images) == [(16, 16), (32, 32)]
    source = make_icon.parse((SOURCE_DIR / "startup/resources/icon.txt").read_text())
    expected = {size: make_icon.bitmap(size, rows) for size, rows in source}
    for image in images:
        assert (image["colours"], image["planes"], image["bits"]) == (16, 1, 4)
        assert image["image"] is not None, f"icon {image['id']} is missing"
        width, height, planes, bits = struct.unpack_from("<iiHH", image["image"], 4)
        assert (width, height, bits) == (image["width"], 2 * image["height"], 4)
        assert image["size"] == len(image["image"])
        assert image["image"] == expected[image["width"]]


def test_headers_leave_room_for_the_payload_section_header(stub):
    room = stub.optional["SizeOfHeaders"] - stub.section_table_end
    assert room >= pe_file.SECTION_HEADER_SIZE
    # The room must really be free: zero bytes that no section's data uses.
    assert min(s.raw_pointer for s in stub.sections if s.raw_size) >= stub.optional["SizeOfHeaders"]
    assert not any(stub.data[stub.section_table_end : stub.section_table_end + 40])


def test_sections_are_aligned_and_nothing_follows_the_last(stub):
    for s in stub.sections:
        assert s.raw_pointer % 512 == 0 and s.raw_size % 512 == 0, s.name
    end = max(s.raw_pointer + s.raw_size for s in stub.sections)
    # The builder appends its payload section at the end of the file.
    assert len(stub.data) == end
    assert "_tolvex_" not in [s.name for s in stub.sections]
