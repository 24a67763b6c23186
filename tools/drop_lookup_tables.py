#!/usr/bin/env python3
"""Drops the import lookup tables of the linked stub.

Each import descriptor points at two tables of the same entries: the lookup
table (OriginalFirstThunk), which keeps the names, and the address table
(FirstThunk), which the loader overwrites with the addresses. The lookup
table is optional: a descriptor whose OriginalFirstThunk is 0 has its names
read from the address table, which the linker fills with the same entries.
Programs have been built so since Windows 95, and every loader since takes
them. The lookup tables are a pointer per import and one per DLL.

cmake/stub.ld places the lookup tables last in the data section. This step
checks that each one matches its address table and that together they end
the section, sets every OriginalFirstThunk to 0, clears the tables' bytes and
shortens the section's contents by them; tools/merge_resources.py, which runs
next, puts the resources where they were and sizes the section's file data.

usage: drop_lookup_tables.py STUB.exe  (rewritten in place; a file without
lookup tables, or whose tables do not end their section, is left as it is)"""
import struct

import compact_headers  # its folder is on the path: main and the directory offset

PE_HEADERS = 4 + 20  # signature and file header
SECTION_HEADER = 40
DESCRIPTOR = 20
DIRECTORY_IMPORT = 1


def drop(data):
    lfanew = struct.unpack_from("<I", data, 60)[0]
    if data[:2] != b"MZ" or data[lfanew:lfanew + 4] != b"PE\0\0":
        return None
    count = struct.unpack_from("<H", data, lfanew + 6)[0]
    optional = lfanew + PE_HEADERS
    table = optional + struct.unpack_from("<H", data, lfanew + 20)[0]
    magic, = struct.unpack_from("<H", data, optional)
    entry = "<Q" if magic == 0x20B else "<I"
    width = struct.calcsize(entry)
    sections = []
    for i in range(count):
        at = table + i * SECTION_HEADER
        virtual_size, va, raw_size, raw_pointer = struct.unpack_from("<IIII", data, at + 8)
        sections.append((at, virtual_size, va, raw_size, raw_pointer))

    def offset(rva):
        for _, virtual_size, va, raw_size, raw_pointer in sections:
            if va <= rva < va + min(virtual_size, raw_size):
                return rva - va + raw_pointer
        raise ValueError(f"rva {rva:#x} has no file data")

    directory = compact_headers.directories_at(data, optional) + 8 * DIRECTORY_IMPORT
    rva, _ = struct.unpack_from("<II", data, directory)
    if not rva:
        return None
    out = bytearray(data)
    start, end, total = None, None, 0
    descriptor = offset(rva)
    while any(data[descriptor:descriptor + DESCRIPTOR]):
        lookup, _, _, _, first_thunk = struct.unpack_from("<IIIII", data, descriptor)
        if not lookup:
            return None
        # The entries up to and with the terminating 0 must match the address table's.
        a, b = offset(lookup), offset(first_thunk)
        n = 0
        while True:
            value, = struct.unpack_from(entry, data, a + n)
            if struct.unpack_from(entry, data, b + n)[0] != value:
                return None
            n += width
            if not value:
                break
        start = lookup if start is None else min(start, lookup)
        end = lookup + n if end is None else max(end, lookup + n)
        total += n
        struct.pack_into("<I", out, descriptor, 0)
        descriptor += DESCRIPTOR
    if start is None:
        return None
    # The tables must run together, with nothing between them, to the end of
    # their section's contents.
    holder = next(s for s in sections if s[2] <= start < s[2] + s[1])
    at, virtual_size, va, _, _ = holder
    if end - start != total or end != va + virtual_size:
        return None
    out[offset(start):offset(start) + end - start] = bytes(end - start)
    struct.pack_into("<I", out, at + 8, start - va)
    struct.pack_into("<I", out, optional + 64, 0)  # CheckSum: no longer valid
    return bytes(out)


if __name__ == "__main__":
    compact_headers.main(__doc__, drop, "drop_lookup_tables")
