"""A small reader of PE files for the tests, PE32 and PE32+: headers,
sections, the import and export directories and the resource tree, parsed
with struct from the file's bytes (no tool of the toolchain involved)."""
import struct
from dataclasses import dataclass, field

MACHINE_I386 = 0x14C
MACHINE_AMD64 = 0x8664
OPTIONAL_MAGIC_PE32 = 0x10B
OPTIONAL_MAGIC_PE32_PLUS = 0x20B
SUBSYSTEM_WINDOWS_GUI = 2
DIRECTORY_EXPORT, DIRECTORY_IMPORT, DIRECTORY_RESOURCE = 0, 1, 2
DIRECTORY_RELOCATION, DIRECTORY_DEBUG, DIRECTORY_TLS = 5, 6, 9
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
SECTION_HEADER_SIZE = 40

# The optional header up to NumberOfRvaAndSizes, after which the data
# directories follow (96 bytes in PE32, 112 in PE32+). PE32+ has no
# BaseOfData, and ImageBase and the four stack and heap sizes are 8 bytes.
_OPTIONAL_FIELDS = (
    "Magic MajorLinkerVersion MinorLinkerVersion SizeOfCode SizeOfInitializedData "
    "SizeOfUninitializedData AddressOfEntryPoint BaseOfCode BaseOfData ImageBase "
    "SectionAlignment FileAlignment MajorOperatingSystemVersion MinorOperatingSystemVersion "
    "MajorImageVersion MinorImageVersion MajorSubsystemVersion MinorSubsystemVersion "
    "Win32VersionValue SizeOfImage SizeOfHeaders CheckSum Subsystem DllCharacteristics "
    "SizeOfStackReserve SizeOfStackCommit SizeOfHeapReserve SizeOfHeapCommit LoaderFlags "
    "NumberOfRvaAndSizes"
).split()
OPTIONAL_LAYOUTS = {
    OPTIONAL_MAGIC_PE32: (_OPTIONAL_FIELDS, "<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII"),
    OPTIONAL_MAGIC_PE32_PLUS: ([f for f in _OPTIONAL_FIELDS if f != "BaseOfData"],
                               "<HBBIIIIIQIIHHHHHHIIIIHHQQQQII"),
}
# An import lookup entry: its width and the flag that marks an import by ordinal.
IMPORT_ENTRIES = {
    OPTIONAL_MAGIC_PE32: ("<I", 1 << 31),
    OPTIONAL_MAGIC_PE32_PLUS: ("<Q", 1 << 63),
}


@dataclass
class Section:
    name: str
    virtual_size: int
    virtual_address: int
    raw_size: int
    raw_pointer: int
    characteristics: int
    header_offset: int


@dataclass
class PeFile:
    data: bytes
    e_lfanew: int = 0
    machine: int = 0
    characteristics: int = 0
    optional_size: int = 0
    optional: dict = field(default_factory=dict)
    directories: list = field(default_factory=list)  # (rva, size)
    sections: list = field(default_factory=list)

    @property
    def section_table_end(self):
        return self.e_lfanew + 24 + self.optional_size + SECTION_HEADER_SIZE * len(self.sections)

    def offset_of(self, rva):
        for s in self.sections:
            if s.virtual_address <= rva < s.virtual_address + max(s.virtual_size, s.raw_size):
                return rva - s.virtual_address + s.raw_pointer
        raise ValueError(f"rva {rva:#x} lies in no section")

    def read(self, rva, size):
        offset = self.offset_of(rva)
        return self.data[offset : offset + size]

    def u16(self, rva):
        return struct.unpack("<H", self.read(rva, 2))[0]

    def u32(self, rva):
        return struct.unpack("<I", self.read(rva, 4))[0]

    def string(self, rva):
        offset = self.offset_of(rva)
        return self.data[offset : self.data.index(b"\0", offset)].decode("latin-1")

    def imports(self):
        """{dll name: [function names or ordinals]} of the import directory."""
        rva, size = self.directories[DIRECTORY_IMPORT]
        result = {}
        while size:
            lookup, _, _, name, first_thunk = struct.unpack("<IIIII", self.read(rva, 20))
            if not (lookup or name or first_thunk):
                break
            functions = []
            thunk = lookup or first_thunk
            entry_format, by_ordinal = IMPORT_ENTRIES[self.optional["Magic"]]
            width = struct.calcsize(entry_format)
            while (entry := struct.unpack(entry_format, self.read(thunk, width))[0]) != 0:
                functions.append(entry & 0xFFFF if entry & by_ordinal
                                 else self.string((entry & 0x7FFFFFFF) + 2))
                thunk += width
            result[self.string(name)] = functions
            rva += 20
        return result

    def export_directory(self):
        """The export directory as a dict, or None when there is none."""
        rva, size = self.directories[DIRECTORY_EXPORT]
        if not rva:
            return None
        values = struct.unpack("<IIHHIIIIIII", self.read(rva, 40))
        keys = ("Characteristics TimeDateStamp MajorVersion MinorVersion Name Base "
                "NumberOfFunctions NumberOfNames AddressOfFunctions AddressOfNames "
                "AddressOfNameOrdinals").split()
        directory = dict(zip(keys, values))
        directory["name"] = self.string(directory["Name"])
        directory["size"] = size
        return directory

    def resources(self):
        """{(type, name, language): bytes} for every leaf of the resource tree."""
        root, _ = self.directories[DIRECTORY_RESOURCE]
        leaves = {}
        if not root:
            return leaves

        def walk(offset, path):
            named, numbered = struct.unpack("<HH", self.read(root + offset + 12, 4))
            for i in range(named + numbered):
                ident, target = struct.unpack("<II", self.read(root + offset + 16 + 8 * i, 8))
                key = path + (ident,)
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, key)
                else:
                    data_rva, data_size, _, _ = struct.unpack("<IIII", self.read(root + target, 16))
                    leaves[key] = self.read(data_rva, data_size)

        walk(0, ())
        return leaves


def parse(data):
    pe = PeFile(data)
    if data[:2] != b"MZ":
        raise ValueError("no DOS header")
    pe.e_lfanew = struct.unpack_from("<I", data, 60)[0]
    if data[pe.e_lfanew : pe.e_lfanew + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    (pe.machine, count, _, _, _, pe.optional_size, pe.characteristics) = struct.unpack_from(
        "<HHIIIHH", data, pe.e_lfanew + 4)
    optional = pe.e_lfanew + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic not in OPTIONAL_LAYOUTS:
        raise ValueError(f"unknown optional header magic {magic:#x}")
    names, layout = OPTIONAL_LAYOUTS[magic]
    pe.optional = dict(zip(names, struct.unpack_from(layout, data, optional)))
    directories = optional + struct.calcsize(layout)
    pe.directories = [struct.unpack_from("<II", data, directories + 8 * i)
                      for i in range(pe.optional["NumberOfRvaAndSizes"])]
    table = optional + pe.optional_size
    for i in range(count):
        at = table + SECTION_HEADER_SIZE * i
        name, vsize, vaddr, rsize, rptr, _, _, _, _, chars = struct.unpack_from(
            "<8sIIIIIIHHI", data, at)
        pe.sections.append(Section(name.rstrip(b"\0").decode("latin-1"), vsize, vaddr, rsize,
                                   rptr, chars, at))
    return pe


def icon_group(pe, group_id):
    """The images of icon group group_id as a list of dicts (the group entry
    with the icon's own bytes under "image"); None when the group is missing."""
    leaves = pe.resources()
    group = [v for (t, n, _), v in leaves.items() if t == RT_GROUP_ICON and n == group_id]
    if not group:
        return None
    reserved, kind, count = struct.unpack_from("<HHH", group[0], 0)
    images = []
    for i in range(count):
        width, height, colours, _, planes, bits, size, ident = struct.unpack_from(
            "<BBBBHHIH", group[0], 6 + 14 * i)
        data = [v for (t, n, _), v in leaves.items() if t == RT_ICON and n == ident]
        images.append(dict(width=width or 256, height=height or 256, colours=colours,
                           planes=planes, bits=bits, size=size, id=ident,
                           image=data[0] if data else None))
    return images
