#!/usr/bin/env python3
"""Moves the resources of the linked stub into the initialised data section
and drops the resource section.

Every section of the file starts on a 512-byte boundary, so the resource
section (the icon and the manifest, about 1.7 KB) costs the padding of its
own last unit, and the data section the padding of its own. The linker sets
the resource entry of the data directory only for a section named .rsrc, so
the resources are linked into their own section and moved here: their bytes
go right after the data section's contents (that section's virtual size grows
over the addresses of the dropped resource section, cmake/stub.ld placing it
right after the data section and before the zero-filled state), the RVAs in
the resource tree's data entries move with them, and the data directory, the
section table and the image sizes are brought up to date. The loader finds
resources through the data directory alone.

usage: merge_resources.py STUB.exe  (rewritten in place; a file without a
separate resource section, or whose data section cannot grow far enough, is
left as it is)"""
import struct

import compact_headers  # its folder is on the path: the other step, and rewrite

PE_HEADERS = 4 + 20  # signature and file header
SECTION_HEADER = 40
DIRECTORY_RESOURCE = 2
SCN_CNT_INITIALIZED_DATA = 0x00000040
SCN_MEM_EXECUTE = 0x20000000


def align(value, unit):
    return (value + unit - 1) // unit * unit


class Section:
    def __init__(self, data, at):
        (self.name, self.virtual_size, self.va, self.raw_size,
         self.raw_pointer) = struct.unpack_from("<8sIIII", data, at)
        self.rest = data[at + 24:at + 36]
        self.flags = struct.unpack_from("<I", data, at + 36)[0]

    def pack(self):
        return (struct.pack("<8sIIII", self.name, self.virtual_size, self.va, self.raw_size,
                            self.raw_pointer) + self.rest + struct.pack("<I", self.flags))


def move_data_entries(tree, delta):
    """Adds delta to the RVA of every data entry of the resource tree."""
    tree = bytearray(tree)

    def walk(offset):
        named, numbered = struct.unpack_from("<HH", tree, offset + 12)
        for i in range(named + numbered):
            target = struct.unpack_from("<I", tree, offset + 16 + 8 * i + 4)[0]
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF)
            else:
                rva = struct.unpack_from("<I", tree, target)[0]
                struct.pack_into("<I", tree, target, rva + delta)

    walk(0)
    return bytes(tree)


def merge(data):
    lfanew = struct.unpack_from("<I", data, 60)[0]
    if data[:2] != b"MZ" or data[lfanew:lfanew + 4] != b"PE\0\0":
        return None
    count = struct.unpack_from("<H", data, lfanew + 6)[0]
    optional_size = struct.unpack_from("<H", data, lfanew + 20)[0]
    optional = lfanew + PE_HEADERS
    table = optional + optional_size
    file_alignment, = struct.unpack_from("<I", data, optional + 36)
    section_alignment, = struct.unpack_from("<I", data, optional + 32)
    directory = compact_headers.directories_at(data, optional) + 8 * DIRECTORY_RESOURCE
    resource_rva, resource_size = struct.unpack_from("<II", data, directory)
    sections = [Section(data, table + i * SECTION_HEADER) for i in range(count)]

    resources = next((s for s in sections if s.va == resource_rva and resource_rva), None)
    if resources is None or resource_size > resources.virtual_size:
        return None
    # The resources must be the last section in the file; only sections
    # without file data (zero-filled state) may follow them in the image.
    if any(s.raw_pointer > resources.raw_pointer or (s.va > resources.va and s.raw_size)
           for s in sections):
        return None
    # The data section to take them: initialised data, not code, with raw data.
    candidates = [s for s in sections if s is not resources and s.raw_size and
                  s.flags & SCN_CNT_INITIALIZED_DATA and not s.flags & SCN_MEM_EXECUTE]
    if not candidates:
        return None
    target = max(candidates, key=lambda s: s.va)
    place = align(target.virtual_size, 4)
    # The data section grows over the addresses of the dropped resource
    # section, up to the next section that stays.
    next_va = min((s.va for s in sections if s.va > target.va and s is not resources),
                  default=None)
    if next_va is not None and target.va + place + resource_size > next_va:
        return None
    # The data section's raw data must be the last before the resources'.
    if any(target.raw_pointer < s.raw_pointer < resources.raw_pointer for s in sections):
        return None

    tree = data[resources.raw_pointer:resources.raw_pointer + resource_size]
    new_rva = target.va + place
    tree = move_data_entries(tree, new_rva - resource_rva)
    contents = data[target.raw_pointer:target.raw_pointer + target.virtual_size]
    contents = contents + bytes(place - len(contents)) + tree
    grown = align(len(contents), file_alignment) - target.raw_size
    target.virtual_size = len(contents)
    target.raw_size += grown

    out = bytearray(data[:target.raw_pointer])
    out += contents + bytes(target.raw_size - len(contents))
    kept = [s for s in sections if s is not resources]
    struct.pack_into("<H", out, lfanew + 6, len(kept))
    for i, s in enumerate(kept):
        out[table + i * SECTION_HEADER:table + (i + 1) * SECTION_HEADER] = s.pack()
    removed = table + len(kept) * SECTION_HEADER
    out[removed:removed + SECTION_HEADER] = bytes(SECTION_HEADER)
    struct.pack_into("<II", out, directory, new_rva, resource_size)
    image_end = max(s.va + s.virtual_size for s in kept)
    struct.pack_into("<I", out, optional + 56, align(image_end, section_alignment))
    initialised, = struct.unpack_from("<I", data, optional + 8)
    struct.pack_into("<I", out, optional + 8, initialised - resources.raw_size + grown)
    struct.pack_into("<I", out, optional + 64, 0)  # CheckSum: no longer valid
    return bytes(out)


if __name__ == "__main__":
    compact_headers.main(__doc__, merge, "merge_resources")
