#!/usr/bin/env python3
"""Turns the readable icon source (startup/resources/icon.txt) into a .ico file.

The source holds one block per image: a line "image <size>" and then <size>
rows of <size> characters, each a hexadecimal index into the standard
16-colour palette, or '.' for a transparent pixel. Every image is written as a
16-colour (4 bits per pixel) device-independent bitmap with its AND mask, in
the order the blocks appear.

    make_icon.py icon.txt out.ico
"""
import struct
import sys

# The 16 colours of the standard VGA palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]


def parse(text):
    """Returns a list of (size, rows) from the source text."""
    images = []
    lines = [l.rstrip() for l in text.splitlines()]
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if not line or line.startswith("#"):
            continue
        words = line.split()
        if len(words) != 2 or words[0] != "image":
            raise ValueError(f"line {i}: expected 'image <size>', got {line!r}")
        size = int(words[1])
        rows = lines[i : i + size]
        i += size
        if len(rows) != size or any(len(r) != size for r in rows):
            raise ValueError(f"image {size}: needs {size} rows of {size} pixels")
        for r in rows:
            bad = set(r) - set("0123456789abcdefABCDEF.")
            if bad:
                raise ValueError(f"image {size}: unknown pixel characters {sorted(bad)}")
        images.append((size, rows))
    if not images:
        raise ValueError("no images")
    return images


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def bitmap(size, rows):
    """The icon image: BITMAPINFOHEADER, palette, 4-bit colour rows, AND mask."""
    colour = b""
    mask = b""
    for row in reversed(rows):  # bottom-up
        indices = [0 if c == "." else int(c, 16) for c in row]
        colour += padded(bytes((indices[x] << 4) | indices[x + 1] for x in range(0, size, 2)))
        bits = 0
        mask_row = b""
        for x, c in enumerate(row):
            bits = (bits << 1) | (c == ".")
            if x % 8 == 7:
                mask_row += bytes([bits])
                bits = 0
        mask += padded(mask_row)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(colour) + len(mask),
                         0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + colour + mask


def icon(images):
    data = [bitmap(size, rows) for size, rows in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (size, _), d in zip(images, data):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 16, 0, 1, 4, len(d), offset)
        offset += len(d)
    return out + b"".join(data)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_icon.py icon.txt out.ico")
    with open(sys.argv[1], encoding="ascii") as f:
        images = parse(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(icon(images))


if __name__ == "__main__":
    main()
