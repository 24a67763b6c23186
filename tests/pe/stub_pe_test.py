"""Checks the PE details of the built stub and of its 64-bit twin that the
builder and Windows rely on: machine, subsystem, alignment, imports, the
export directory, the icon group and the free room for one more section
header, the application manifest. Reads the files themselves.

Environment: TOLVEX_STUB (the stub), TOLVEX_STUB64 (the twin),
TOLVEX_SOURCE_DIR (the repository)."""
import os
import struct
import sys
from dataclasses import dataclass
from pathlib import Path

import xml.etree.ElementTree as ElementTree

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pe_file  # noqa: E402

SOURCE_DIR = Path(os.environ.get("TOLVEX_SOURCE_DIR", Path(__file__).resolve().parents[2]))
STUB = Path(os.environ.get("TOLVEX_STUB", SOURCE_DIR / "build/stub/tolvex-sfx.exe"))
STUB64 = Path(os.environ.get("TOLVEX_STUB64", SOURCE_DIR / "build/stub64/tolvex-sfx64.exe"))
sys.path.insert(0, str(SOURCE_DIR / "tools"))
import make_icon  # noqa: E402

ALLOWED_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "ADVAPI32.DLL"}
# The stub's budget, 36 KiB since installer mode (32 KiB before). The twin's
# code is x86-64's, some 5% larger for the same sources, and it has a budget
# of its own.
BUDGETS = {"stub": 36 * 1024, "stub64": 38 * 1024}
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002
IMAGE_FILE_STRIPPED = 0x0004 | 0x0008 | 0x0200  # line numbers, local symbols, debug data
IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020
IMAGE_FILE_32BIT_MACHINE = 0x0100
IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA = 0x0020
IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x0040


@dataclass(frozen=True)
class Kind:
    name: str  # as in the SIZE line
    path: Path
    machine: int
    magic: int
    optional_size: int
    windows_version: tuple  # the subsystem and OS version the loader checks
    characteristics: int  # bits that must be set
    may_also_have: int  # bits that may be set besides


KINDS = [
    # Windows 95 refuses images whose subsystem or OS version is above 4.0.
    Kind("stub", STUB, pe_file.MACHINE_I386, pe_file.OPTIONAL_MAGIC_PE32, 224, (4, 0),
         IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE | IMAGE_FILE_RELOCS_STRIPPED,
         IMAGE_FILE_STRIPPED),
    # 5.2 is the lowest version the 64-bit loader takes.
    Kind("stub64", STUB64, pe_file.MACHINE_AMD64, pe_file.OPTIONAL_MAGIC_PE32_PLUS, 240, (5, 2),
         IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_RELOCS_STRIPPED,
         IMAGE_FILE_STRIPPED | IMAGE_FILE_LARGE_ADDRESS_AWARE),
]


@pytest.fixture(scope="module", params=KINDS, ids=lambda kind: kind.name)
def kind(request):
    return request.param


@pytest.fixture(scope="module")
def stub(kind):
    data = kind.path.read_bytes()
    print(f"SIZE {kind.name} {len(data)}")
    return pe_file.parse(data)


def test_machine_and_header_values(stub, kind):
    o = stub.optional
    assert stub.machine == kind.machine
    assert o["Magic"] == kind.magic
    # The builder and the start-up check take the section table to follow
    # the standard optional header of the kind.
    assert stub.optional_size == kind.optional_size
    assert o["NumberOfRvaAndSizes"] == 16
    assert o["Subsystem"] == pe_file.SUBSYSTEM_WINDOWS_GUI
    assert (o["MajorSubsystemVersion"], o["MinorSubsystemVersion"]) == kind.windows_version
    assert (o["MajorOperatingSystemVersion"],
            o["MinorOperatingSystemVersion"]) == kind.windows_version
    assert o["FileAlignment"] == 512
    assert o["SectionAlignment"] == 4096


def test_characteristics(stub, kind):
    c = stub.characteristics
    assert c & kind.characteristics == kind.characteristics, hex(c)
    # Nothing else: no DLL flag, and no 32-bit machine flag on the twin.
    assert not c & ~(kind.characteristics | kind.may_also_have), hex(c)
    # Loads at its image base: no relocations, and nothing asks for a move.
    assert stub.directories[pe_file.DIRECTORY_RELOCATION] == (0, 0)
    assert not stub.optional["DllCharacteristics"] & (
        IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA)
    assert stub.directories[pe_file.DIRECTORY_TLS] == (0, 0)


def test_stub_stays_within_its_budget(kind):
    assert kind.path.stat().st_size <= BUDGETS[kind.name]


def test_the_programs_initialised_data_is_the_parameter_block_alone(kind):
    # The section that holds the stub's initialised data is read-only at run
    # time: the builder writes the parameter block into the file, the program
    # only reads it. A variable of the program that starts with a value and
    # is written later would fault on its first write. The link map names the
    # program's own .data (one link-time unit): the 58-byte block, padded.
    import re
    pattern = re.compile(r"^ \.data\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+\S*ltrans", re.M)
    sizes = [int(n, 16) for n in pattern.findall(kind.path.with_suffix(".map").read_text())]
    assert sizes and sum(sizes) <= 64, f"initialised data of {sum(sizes)} bytes"


def test_imports_only_the_four_system_dlls(stub):
    imports = stub.imports()
    names = {name.upper() for name in imports}
    assert names <= ALLOWED_DLLS, f"unexpected imports: {sorted(names - ALLOWED_DLLS)}"
    assert "KERNEL32.DLL" in names
    assert "ExitProcess" in imports[next(n for n in imports if n.upper() == "KERNEL32.DLL")]


def test_imports_have_no_lookup_tables_and_their_names_in_the_address_tables(stub):
    # The loader reads the names through FirstThunk when OriginalFirstThunk is
    # 0; the names the test above reads are the ones it finds there.
    rva, _ = stub.directories[pe_file.DIRECTORY_IMPORT]
    descriptors = []
    while any(entry := struct.unpack("<IIIII", stub.read(rva, 20))):
        descriptors.append(entry)
        rva += 20
    assert len(descriptors) == len(stub.imports())
    for lookup, timestamp, _, name, first_thunk in descriptors:
        assert lookup == 0, stub.string(name)
        assert timestamp == 0  # not bound: the address tables hold the names
        assert first_thunk
    # Every import is by name, none by ordinal.
    assert all(isinstance(f, str) and f for functions in stub.imports().values()
               for f in functions)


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


ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"


ASM_V1_DEPENDENCY = f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def test_manifest_1_runs_as_invoker_aware_of_the_screen_with_common_controls_6(stub):
    manifests = {key: value for key, value in stub.resources().items()
                 if key[0] == pe_file.RT_MANIFEST}
    # Id 1: the process's own manifest, which the loader reads at start.
    assert [name for _, name, _ in manifests] == [1]
    root = ElementTree.fromstring(next(iter(manifests.values())))
    assert root.tag == ASM_V1 + "assembly" and root.get("manifestVersion") == "1.0"
    # No compatibility section (supportedOS): it would change what GetVersion returns.
    assert sorted(child.tag for child in root) == sorted(
        [ASM_V1 + "dependency", ASM_V3 + "trustInfo", ASM_V3 + "application"])
    levels = root.findall(f"./{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                          f"{ASM_V3}requestedExecutionLevel")
    assert [level.attrib for level in levels] == [{"level": "asInvoker", "uiAccess": "false"}]
    # The common controls of version 6, from the side-by-side store.
    identities = root.findall("./" + ASM_V1_DEPENDENCY)
    assert [i.attrib for i in identities] == [{
        "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
        "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}]
    # Per-monitor v2 where Windows has it, per monitor or system-wide below.
    settings = f"./{ASM_V3}application/{ASM_V3}windowsSettings/"
    assert [e.text for e in root.findall(settings + SETTINGS_2005 + "dpiAware")] == ["true/pm"]
    assert [e.text for e in root.findall(settings + SETTINGS_2016 + "dpiAwareness")] == [
        "PerMonitorV2, PerMonitor"]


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
