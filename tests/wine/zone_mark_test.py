"""The mark of the web under Wine. A file downloaded from the internet carries
a Zone.Identifier stream, and the self-extractor gives every file it writes
the same stream. Wine (8.0) keeps a named stream as a host file beside its
file: "x.exe:Zone.Identifier" in the same folder, a ':' being an ordinary
character of a host name. So a mark put beside the built file is the
program's mark, and each file it writes must get one beside it; without the
mark, the files alone. The cases without streams (FAT, Windows 9x) are on
the host layer (tests/unit/extract_zone_mark_test.cpp)."""
import pytest

from sfx_maker import SAMPLE, Session, contents, make_sfx

STREAM = ":Zone.Identifier"
MARK = b"[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.com/marked.exe\r\n"


@pytest.mark.parametrize("marked", [True, False], ids=["marked", "unmarked"])
def test_every_file_written_gets_the_programs_mark(wine, workdir, marked):
    exe = make_sfx(workdir, SAMPLE, name="marked.exe")
    if marked:
        (workdir / ("marked.exe" + STREAM)).write_bytes(MARK)
    target = workdir / "out"
    with Session(wine, exe, args=["/auto", wine.windows_path(target)],
                 expect_dialog=False) as s:
        assert s.wait_exit() == 0
    expected = dict(SAMPLE)
    if marked:
        expected.update({name + STREAM: MARK for name in SAMPLE})
    assert contents(target) == expected
