"""Archives for the tests, made by Python's zipfile (a real producer) or laid
out record by record where no producer writes what a test needs, and edited
at the fields of the ZIP format afterwards.

The record offsets come from format/zip_records.h, the header that the stub
and the builder compile, read as tests/wine/contract.py reads the parameter
block, so no offset is typed twice.

From Python: write(description), write_files(...), edit(path, code), listing(path),
the record makers local_header, central_header and end_record,
unicode_path_field. From a shell (the C++ tests):
    python3 zipmaker.py DESCRIPTION     writes the archive(s) DESCRIPTION describes
    python3 zipmaker.py edit PATH CODE  runs CODE over PATH's bytes (see edit)
    python3 zipmaker.py list PATH       what zipfile reads in PATH (see listing)
DESCRIPTION is JSON: one archive's description or a list of them, each
    {"archive": path, "method": "stored" | "deflated" | "bzip2" | "lzma",
     "level": n, "stream": bool, "zip64": bool, "date": [y, m, d, h, m, s],
     "tree": folder, "folders": bool, "entries": [entry, ...], "comment": data}
"archive" "-" is standard output; "stream" writes through a stream without
seek or tell, as to a pipe, so that sizes and CRC go to data descriptors;
"zip64" gives every entry a ZIP64 extra field. "tree" packs the files below
a folder in sorted order (and, with "folders", the folders too, each before
what it holds, the working folder itself not), named by their paths from the
working folder. Each entry is one of
    "name"              data: the name in UTF-8 (nothing for a folder "x/")
    ["name", "text"]    data: the text in UTF-8
    {"name": ..., data, "method": ..., "date": [...], "unicode_path": {...},
     "extra": hex, "copies": n}
where data is at most one of "text", "hex", "file" (a path), "zeros" (a
count) and, from Python, "bytes", with "times" (the data that many times over); "unicode_path" is
{"name": ..., "crc_of": ...}, Info-ZIP's field for that name, its CRC that of
crc_of in UTF-8 (by default the entry's own name); "copies" writes the entry
n times, its name %-formatted with the copy's number; "extra" is an extra
field's bytes (bytes from Python) after any Unicode Path field. The archive's "comment"
is data alone, e.g. {"text": "c", "times": 100}. An entry with a date, a
field or a ZIP64 field is written from a ZipInfo (of 1980-01-01 when no date
is given); any other through zipfile's writestr, which stamps it now.
"""
import json
import os
import re
import struct
import sys
import zipfile
import zlib
from pathlib import Path

HEADER = Path(__file__).resolve().parents[2] / "format" / "zip_records.h"

METHODS = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED,
           "bzip2": zipfile.ZIP_BZIP2, "lzma": zipfile.ZIP_LZMA}


def _read_records():
    text = HEADER.read_text()
    fields = {m[1]: int(m[2]) for m in
              re.finditer(r"constexpr unsigned ((?:lh|ch|er)\w+|\w+Size) = ([^;/]+);", text)
              if m[2].strip().isdigit()}
    sizes = {m[1]: eval(m[2], {}, fields) for m in
             re.finditer(r"constexpr unsigned (\w+Size) = ([\w +]+);", text)}
    signatures = {m[1]: int(m[2], 16) for m in
                  re.finditer(r"constexpr uint32_t sig(\w+) = 0x([0-9A-Fa-f]+);", text)}
    return {**fields, **sizes}, signatures


FIELDS, SIGNATURES = _read_records()
LOCAL_HEADER_SIZE = FIELDS["localHeaderSize"]
CENTRAL_HEADER_SIZE = FIELDS["centralHeaderSize"]
END_RECORD_SIZE = FIELDS["endRecordSize"]


class _Pipe:
    """A stream without seek or tell: zipfile writes data descriptors."""

    def __init__(self, f):
        self.f = f

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()


def unicode_path_field(name, crc_of=None):
    """Info-ZIP's Unicode Path extra field: version 1, the CRC-32 of the
    header's name (crc_of, UTF-8), the name in UTF-8."""
    u = name.encode() if isinstance(name, str) else name
    crc = zlib.crc32(crc_of.encode() if isinstance(crc_of, str) else crc_of)
    return struct.pack("<HHBI", 0x7075, 5 + len(u), 1, crc) + u


def _data_of(entry, name=""):
    if "bytes" in entry:
        data = entry["bytes"]
    elif "text" in entry:
        data = entry["text"].encode()
    elif "hex" in entry:
        data = bytes.fromhex(entry["hex"])
    elif "file" in entry:
        data = Path(entry["file"]).read_bytes()
    elif "zeros" in entry:
        data = bytes(entry["zeros"])
    else:
        data = b"" if name.endswith("/") else name.encode()
    return data * entry.get("times", 1)


def _write_entry(z, entry, description):
    if isinstance(entry, str):
        entry = {"name": entry}
    elif isinstance(entry, list):
        entry = {"name": entry[0], "text": entry[1]}
    if "copies" in entry:
        for n in range(entry["copies"]):
            copy = {key: value for key, value in entry.items() if key != "copies"}
            _write_entry(z, {**copy, "name": entry["name"] % n}, description)
        return
    name = entry["name"]
    data = _data_of(entry, name)
    method = METHODS[entry["method"]] if "method" in entry else None
    date = entry.get("date", description.get("date"))
    field = entry.get("unicode_path")
    if date is None and field is None and "extra" not in entry and not description.get("zip64"):
        z.writestr(name, data, method)
        return
    info = zipfile.ZipInfo(name, tuple(date or (1980, 1, 1, 0, 0, 0)))
    info.compress_type = method if method is not None else z.compression
    if field is not None:
        info.extra = unicode_path_field(field["name"], field.get("crc_of", name))
    if "extra" in entry:
        extra = entry["extra"]
        info.extra += bytes.fromhex(extra) if isinstance(extra, str) else extra
    if description.get("zip64"):
        with z.open(info, "w", force_zip64=True) as out:
            out.write(data)
    else:
        z.writestr(info, data)


def _write_tree(z, description):
    top = os.path.relpath(description["tree"])
    if description.get("folders") and top != ".":
        z.write(top, top)
    for folder, dirs, files in sorted(os.walk(description["tree"])):
        names = (sorted(dirs) if description.get("folders") else []) + sorted(files)
        for n in names:
            path = os.path.relpath(os.path.join(folder, n))
            if description.get("zip64") and os.path.isfile(path):
                with open(path, "rb") as src, z.open(path, "w", force_zip64=True) as dst:
                    dst.write(src.read())
            else:
                z.write(path, path)


def write_files(archive, root, names, method="deflated", stream=False):
    """Packs the files root/name under their names, with their times, as
    zipfile's write does; through a stream without seek or tell if asked."""
    with open(archive, "wb") as out:
        with zipfile.ZipFile(_Pipe(out) if stream else out, "w", METHODS[method]) as z:
            for name in names:
                z.write(Path(root) / name, name)
    return Path(archive)


def write(description):
    """Writes the archive (or each archive of a list) that description describes."""
    if isinstance(description, list):
        for one in description:
            write(one)
        return
    method = METHODS[description.get("method", "stored")]
    target = description["archive"]
    out = sys.stdout.buffer if target == "-" else open(target, "wb")
    try:
        fp = _Pipe(out) if description.get("stream") or target == "-" else out
        with zipfile.ZipFile(fp, "w", method, compresslevel=description.get("level")) as z:
            if "tree" in description:
                _write_tree(z, description)
            for entry in description.get("entries", []):
                _write_entry(z, entry, description)
            if "comment" in description:
                z.comment = _data_of(description["comment"])
    finally:
        if out is not sys.stdout.buffer:
            out.close()


# --- records laid out by hand ---

def local_header(name, body, flags=0, method=0, version=10, dos_time=0, dos_date=0, crc=None,
                 sizes=None, extra=b""):
    """A local header for body (stored as it is) with its name and extra field."""
    crc = zlib.crc32(body) if crc is None else crc
    compressed, size = (len(body), len(body)) if sizes is None else sizes
    return struct.pack("<IHHHHHIIIHH", SIGNATURES["LocalHeader"], version, flags, method,
                       dos_time, dos_date, crc, compressed, size, len(name), len(extra)) + name + extra


def central_header(name, body, offset, flags=0, method=0, version=10, made_by=20, dos_time=0,
                   dos_date=0, crc=None, extra=b""):
    """The central directory header of an entry whose local header is at offset."""
    crc = zlib.crc32(body) if crc is None else crc
    return struct.pack("<IHHHHHHIIIHHHHHII", SIGNATURES["CentralHeader"], made_by, version,
                       flags, method, dos_time, dos_date, crc, len(body), len(body), len(name),
                       len(extra), 0, 0, 0, 0, offset) + name + extra


def end_record(entries, central_size, central_offset):
    """The end of central directory record of a one-disk archive."""
    return struct.pack("<IHHHHIIH", SIGNATURES["EndRecord"], 0, 0, entries, entries, central_size,
                       central_offset, 0)


# --- editing an archive at its fields ---

class Editor:
    """An archive's bytes and its records by entry number: central(i) and
    local(i) are the offsets of entry i's headers, data_of(i) that of its
    data; u16/u32 read a field, or write it when given a value."""

    def __init__(self, data):
        self.data = bytearray(data)

    def _field(self, form, at, v):
        if v is None:
            return struct.unpack_from(form, self.data, at)[0]
        struct.pack_into(form, self.data, at, v)

    def u16(self, at, v=None):
        return self._field("<H", at, v)

    def u32(self, at, v=None):
        return self._field("<I", at, v)

    @property
    def end(self):
        return self.data.rfind(struct.pack("<I", SIGNATURES["EndRecord"]))

    def central(self, i):
        at = self.u32(self.end + FIELDS["erCentralOffset"])
        for _ in range(i):
            at += (CENTRAL_HEADER_SIZE + self.u16(at + FIELDS["chNameLength"]) +
                   self.u16(at + FIELDS["chExtraLength"]) + self.u16(at + FIELDS["chCommentLength"]))
        return at

    def local(self, i):
        return self.u32(self.central(i) + FIELDS["chLocalHeaderOffset"])

    def data_of(self, i):
        at = self.local(i)
        return (at + LOCAL_HEADER_SIZE + self.u16(at + FIELDS["lhNameLength"]) +
                self.u16(at + FIELDS["lhExtraLength"]))

    def both(self, i, field, change):
        """Changes one of entry i's fields in both headers to change(value):
        field is "Crc32", "CompressedSize" or "UncompressedSize"."""
        for at in (self.local(i) + FIELDS["lh" + field], self.central(i) + FIELDS["ch" + field]):
            self.u32(at, change(self.u32(at)))


def edit(path, code):
    """Runs code (Python) over the archive at path (none yet: no bytes) in an
    Editor: data, u16, u32, end, central, local, data_of and both are in scope,
    so are the record makers and the field offsets by their names in
    format/zip_records.h (lhCrc32, chLocalHeaderOffset, erCentralSize, ...);
    code may set data anew. The bytes are written back afterwards."""
    path = Path(path)
    e = Editor(path.read_bytes() if path.exists() else b"")
    scope = {**FIELDS, "data": e.data, "u16": e.u16, "u32": e.u32,
             "end": e.end if e.data else -1, "central": e.central, "local": e.local,
             "data_of": e.data_of, "both": e.both, "struct": struct, "zlib": zlib,
             "local_header": local_header, "central_header": central_header,
             "end_record": end_record}
    exec(code, scope)
    Path(path).write_bytes(bytes(scope["data"]))


def listing(path):
    """What zipfile reads in the archive at path, an entry a line: the name's
    bytes in hexadecimal, the method, the flag bits and the date and time
    (year, month, day, hour, minute, second), separated by spaces."""
    lines = []
    for i in zipfile.ZipFile(path).infolist():
        raw = i.orig_filename.encode("utf-8" if i.flag_bits & 0x800 else "cp437")
        lines.append(" ".join([raw.hex() or "-", str(i.compress_type), str(i.flag_bits),
                               *map(str, i.date_time)]))
    return "\n".join(lines) + "\n" if lines else ""


def main(argv):
    if len(argv) == 3 and argv[0] == "edit":
        edit(argv[1], argv[2])
    elif len(argv) == 2 and argv[0] == "list":
        sys.stdout.write(listing(argv[1]))
    elif len(argv) == 1:
        write(json.loads(argv[0]))
    else:
        sys.exit("usage: zipmaker.py DESCRIPTION | zipmaker.py edit PATH CODE | zipmaker.py list PATH")


if __name__ == "__main__":
    main(sys.argv[1:])
