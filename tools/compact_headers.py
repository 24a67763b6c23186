#!/usr/bin/env python3
"""Moves the PE headers of the linked stub to just after the 64-byte DOS
header and shrinks the header area from 1024 to 512 bytes.

The linker always writes a 128-byte DOS part (header and a DOS program that
only prints a refusal) before the PE signature, which pushes the section
table past 512 bytes and so costs the file a whole 512-byte unit of header
padding. With the PE signature at offset 64 the table of up to four sections
and the room for the builder's section header after them fit in 512.

usage: compact_headers.py STUB.exe  (rewritten in place; a file that is
already compact, or whose sections would not fit, is left as it is)"""
import struct
import sys

DOS_HEADER = 64
SECTION_HEADER = 40


def directories_at(data, optional):
    """The file offset of the data directories: the 32-bit optional header
    (magic 0x10B) has 96 bytes before them, the 64-bit one (0x20B) 112."""
    magic, = struct.unpack_from("<H", data, optional)
    return optional + (112 if magic == 0x20B else 96)


def compact(data):
    lfanew = struct.unpack_from("<I", data, 60)[0]
    if data[:2] != b"MZ" or data[lfanew:lfanew + 4] != b"PE\0\0" or lfanew == DOS_HEADER:
        return None
    sections = struct.unpack_from("<H", data, lfanew + 6)[0]
    # Signature, file header and the optional header of either width.
    pe_headers = 24 + struct.unpack_from("<H", data, lfanew + 20)[0]
    optional = lfanew + 24
    file_alignment, = struct.unpack_from("<I", data, optional + 36)
    headers_size, = struct.unpack_from("<I", data, optional + 60)
    table_end = DOS_HEADER + pe_headers + sections * SECTION_HEADER
    new_headers = file_alignment
    if table_end + SECTION_HEADER > new_headers or headers_size - new_headers <= 0:
        return None
    shift = headers_size - new_headers
    out = bytearray(data[:DOS_HEADER])
    struct.pack_into("<I", out, 60, DOS_HEADER)
    out += data[lfanew:lfanew + pe_headers + sections * SECTION_HEADER]
    out += bytes(new_headers - len(out))
    struct.pack_into("<I", out, DOS_HEADER + 24 + 60, new_headers)
    struct.pack_into("<I", out, DOS_HEADER + 24 + 64, 0)  # CheckSum: no longer valid
    for i in range(sections):
        at = DOS_HEADER + pe_headers + i * SECTION_HEADER
        raw_size, raw_pointer = struct.unpack_from("<II", out, at + 16)
        if raw_size:
            if raw_pointer < headers_size:
                return None
            struct.pack_into("<I", out, at + 20, raw_pointer - shift)
    out += data[headers_size:]
    return bytes(out)


def rewrite(path, transform, tool):
    """Rewrites the file at path in place with transform(data); a None
    result leaves it as it is. Both steps after the stub's link use it."""
    with open(path, "rb") as f:
        data = f.read()
    result = transform(data)
    if result is None:
        print(f"{tool}: {path} left as it is")
        return 0
    with open(path, "wb") as f:
        f.write(result)
    return 0


def main(usage, transform, tool):
    """The command line of each step: one argument, the stub to rewrite."""
    if len(sys.argv) != 2:
        sys.exit(usage)
    sys.exit(rewrite(sys.argv[1], transform, tool))


if __name__ == "__main__":
    main(__doc__, compact, "compact_headers")
