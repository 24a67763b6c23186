"""The archive maker the tests share (zipmaker.py), judged by Python's zipfile
and Info-ZIP unzip: the field offsets it takes from the format's header land
on the fields, the records it lays out by hand read as a producer's, and each
part of a description gives the archive it says."""
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import zipmaker  # noqa: E402


def unzip_test(path):
    """Info-ZIP unzip's verdict on the archive: (exit code, what it said)."""
    r = subprocess.run(["unzip", "-tq", str(path)], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout + r.stderr


def test_editor_finds_every_entrys_headers_and_data(tmp_path):
    path = tmp_path / "a.zip"
    zipmaker.write({"archive": str(path), "method": "deflated",
                    "entries": [["first.txt", "one " * 50], ["second.txt", "two"], "d/"]})
    infos = zipfile.ZipFile(path).infolist()
    e = zipmaker.Editor(path.read_bytes())
    for i, info in enumerate(infos):
        assert e.local(i) == info.header_offset
        assert e.u32(e.central(i) + zipmaker.FIELDS["chCrc32"]) == info.CRC
        assert e.u32(e.local(i) + zipmaker.FIELDS["lhCompressedSize"]) == info.compress_size
        name = e.data[e.local(i) + zipmaker.LOCAL_HEADER_SIZE:e.data_of(i)]
        assert name == info.filename.encode()


@pytest.mark.parametrize("field,change,complaint", [
    ("Crc32", "lambda v: v ^ 1", "bad CRC"),
    ("UncompressedSize", "lambda v: v + 1", ""),
], ids=["crc", "size"])
def test_an_edit_of_both_headers_is_what_unzip_sees(tmp_path, field, change, complaint):
    path = tmp_path / "a.zip"
    zipmaker.write({"archive": str(path), "entries": [["a.txt", "hello"], ["b.txt", "world"]]})
    assert unzip_test(path)[0] == 0
    zipmaker.edit(path, f"both(1, {field!r}, {change})\n")
    code, said = unzip_test(path)
    assert code != 0 and complaint in said
    assert zipfile.ZipFile(path).getinfo("a.txt").CRC == zipmaker.zlib.crc32(b"hello")


def test_records_laid_out_by_hand_read_as_an_archive(tmp_path):
    path = tmp_path / "hand.zip"
    zipmaker.edit(path, "name, body = b'a.txt', b'hello'\n"
                        "local = local_header(name, body) + body\n"
                        "central = central_header(name, body, 0)\n"
                        "data = local + central + end_record(1, len(central), len(local))\n")
    assert unzip_test(path)[0] == 0
    assert zipfile.ZipFile(path).read("a.txt") == b"hello"


def test_a_description_gives_the_archive_it_says(tmp_path):
    (tmp_path / "tree" / "sub").mkdir(parents=True)
    (tmp_path / "tree" / "sub" / "f.txt").write_bytes(b"in the tree")
    (tmp_path / "data.bin").write_bytes(bytes(range(256)))
    stream, dated, many, tree = (str(tmp_path / n) for n in ("s.zip", "d.zip", "m.zip", "t.zip"))
    zipmaker.write([
        {"archive": stream, "stream": True, "entries": [["a.txt", "x"]]},
        {"archive": dated, "method": "deflated", "date": [2009, 2, 13, 23, 31, 30],
         "entries": [{"name": "bin", "file": str(tmp_path / "data.bin")},
                     {"name": "zeros", "zeros": 3, "times": 2, "method": "stored"},
                     {"name": "kept.txt", "text": "k", "unicode_path": {"name": "Grüße.txt"}}],
         "comment": {"text": "c", "times": 5}},
        {"archive": many, "entries": [{"name": "%03d", "text": "", "copies": 12}]},
    ])
    subprocess.run([sys.executable, str(Path(zipmaker.__file__)),
                    '{"archive": "%s", "tree": "tree", "folders": true}' % tree],
                   cwd=tmp_path, check=True, timeout=60)
    assert zipfile.ZipFile(stream).infolist()[0].flag_bits & 0x8
    z = zipfile.ZipFile(dated)
    assert [(i.filename, i.compress_type, i.date_time) for i in z.infolist()] == [
        ("bin", zipfile.ZIP_DEFLATED, (2009, 2, 13, 23, 31, 30)),
        ("zeros", zipfile.ZIP_STORED, (2009, 2, 13, 23, 31, 30)),
        ("kept.txt", zipfile.ZIP_DEFLATED, (2009, 2, 13, 23, 31, 30))]
    assert z.read("bin") == bytes(range(256)) and z.read("zeros") == bytes(6)
    assert z.getinfo("kept.txt").extra == zipmaker.unicode_path_field("Grüße.txt", "kept.txt")
    assert z.comment == b"ccccc"
    assert zipmaker.listing(dated).splitlines()[0] == "62696e 8 0 2009 2 13 23 31 30"
    assert zipfile.ZipFile(many).namelist() == ["%03d" % n for n in range(12)]
    assert zipfile.ZipFile(tree).namelist() == ["tree/", "tree/sub/", "tree/sub/f.txt"]
