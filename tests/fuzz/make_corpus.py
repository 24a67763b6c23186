#!/usr/bin/env python3
"""Writes the seed corpora of the whole-file and the builder fuzzers.

  tests/fuzz/make_corpus.py <sfx_file_corpus dir> <builder_zip_corpus dir> [built file ...]

The archives come from real producers: Info-ZIP zip (stored, deflated, a
folder, traditional encryption with its data descriptor) and Python's
zipfile (deflated with a comment, a stored entry with an extra field). The
builder's corpus holds them as they are. The whole-file corpus wraps each in
a small self-extractor of the layout the start-up checks read: a DOS header
with e_lfanew, PE headers with AddressOfEntryPoint, a ParameterBlock, a
TextHeader and the archive, sealed with its stub CRC. Built files given on
the command line (from tolvex-build) add their archive part, wrapped the
same way, so the builder's own layout is a seed too.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

LFANEW = 0x80
ENTRY_POINT = 0x1234
BLOCK_AT = 0x180
TEXT_AT = 0x200
MAGIC = b"KDV\x01sfx\x02"

FLAG_OVERWRITE = 0x2
FLAG_ENCRYPTED = 0x100
FLAG_UNATTENDED = 0x200
FLAG_CRC_AFTER_HEADERS = 0x800
FLAG_MULTI_DISK = 0x1000


def producer_archives(scratch):
    """Name -> bytes of small archives by Info-ZIP zip and Python's zipfile."""
    def write(name, data):
        path = os.path.join(scratch, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    write("stored.txt", b"a stored file\n")
    write("deflated.txt", b"".join(b"line %d\n" % i for i in range(200)))
    write("secret.txt", b"encrypted content\n")
    write("folder/inner.txt", b"inside a folder\n")
    zip_ = ["zip", "-q", "-X"]
    run = lambda args: subprocess.run(args, cwd=scratch, check=True)
    run(zip_ + ["-0", "infozip.zip", "stored.txt"])
    run(zip_ + ["-9", "infozip.zip", "deflated.txt"])
    run(zip_ + ["-P", "secret", "infozip.zip", "secret.txt"])
    run(zip_ + ["-r", "folders.zip", "folder"])
    archives = {}
    for name in ("infozip.zip", "folders.zip"):
        with open(os.path.join(scratch, name), "rb") as f:
            archives[name[:-4]] = f.read()

    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.comment = b"made by zipfile"
        z.writestr("a/b/c.txt", b"abc" * 40)
        z.writestr(zipfile.ZipInfo("empty.txt"), b"")
        info = zipfile.ZipInfo("stored-extra.bin")
        info.compress_type = zipfile.ZIP_STORED
        info.extra = struct.pack("<HH4s", 0xCAFE, 4, b"xtra")
        z.writestr(info, bytes(range(64)))
    archives["zipfile"] = buffer.getvalue()
    return archives


def end_record_at(archive):
    return archive.rfind(b"PK\x05\x06")


def self_extractor(archive, flags, text=b"\0\0\0\0\0"):
    image = bytearray(TEXT_AT)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 60, LFANEW)
    image[LFANEW:LFANEW + 4] = b"PE\0\0"
    struct.pack_into("<H", image, LFANEW + 4, 0x14C)
    struct.pack_into("<I", image, LFANEW + 40, ENTRY_POINT)
    image[LFANEW + 248:LFANEW + 256] = b"_tolvex_"
    image += text
    archive_offset = len(image)
    image += archive
    block = MAGIC + struct.pack(
        "<IIIIII10sH10sI", 0, archive_offset, TEXT_AT, archive_offset + end_record_at(archive),
        0, flags, bytes(10), 0xFFFF, struct.pack("<I", 8) + bytes(6), ENTRY_POINT)
    image[BLOCK_AT:BLOCK_AT + len(block)] = block
    # The total of the uncompressed sizes, from the central directory.
    total = 0
    at = archive.find(b"PK\x01\x02")
    while at >= 0:
        total += struct.unpack_from("<I", archive, at + 24)[0]
        at = archive.find(b"PK\x01\x02", at + 4)
    struct.pack_into("<I", image, BLOCK_AT + 24, total)
    start = LFANEW + 248 if flags & FLAG_CRC_AFTER_HEADERS else 0
    crc = zlib.crc32(bytes(image[start:archive_offset]))
    struct.pack_into("<I", image, BLOCK_AT + 8, crc)
    return bytes(image)


def archive_of_built_file(built):
    at = built.find(MAGIC)
    archive_offset = struct.unpack_from("<I", built, at + 12)[0]
    end = struct.unpack_from("<I", built, at + 20)[0]
    comment = struct.unpack_from("<H", built, end + 20)[0]
    return built[archive_offset:end + 22 + comment]


def main():
    sfx_dir, zip_dir = sys.argv[1], sys.argv[2]
    os.makedirs(sfx_dir, exist_ok=True)
    os.makedirs(zip_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        archives = producer_archives(scratch)
    for path in sys.argv[3:]:
        with open(path, "rb") as f:
            archives["tolvex-build-" + os.path.splitext(os.path.basename(path))[0]] = archive_of_built_file(f.read())
    for name, archive in archives.items():
        with open(os.path.join(zip_dir, name), "wb") as f:
            f.write(archive)
    variants = {
        "": FLAG_UNATTENDED,
        "-encrypted": FLAG_UNATTENDED | FLAG_ENCRYPTED,
        "-overwrite-crc-after-headers": FLAG_UNATTENDED | FLAG_OVERWRITE | FLAG_CRC_AFTER_HEADERS,
        "-multidisk": FLAG_UNATTENDED | FLAG_MULTI_DISK,
    }
    text = b"C:\\Target\0\0Go ahead?\0Caption\0Info text\0"
    for name, archive in archives.items():
        for suffix, flags in variants.items():
            if suffix == "-encrypted" and name != "infozip":
                continue
            with open(os.path.join(sfx_dir, name + suffix), "wb") as f:
                f.write(self_extractor(archive, flags, text if suffix == "" else b"\0\0\0\0\0"))


if __name__ == "__main__":
    main()
