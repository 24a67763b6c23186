"""Archives made by real producers -- Info-ZIP zip, 7-Zip and Python's
zipfile, stored and deflated, with nested folders and empty files -- are
extracted unattended by the real stub under Wine into exactly what Info-ZIP
unzip extracts from the same archive: the same files, contents and
modification times."""
import random

import pytest

from sfx_maker import (Session, build, listing, unzip_reference, write_tree,
                       zip_tree)


def mixed_files():
    rng = random.Random(1951)
    text = "".join(rng.choice("abc def\n") for _ in range(40000)).encode()
    return {
        "top.txt": b"top level\r\n",
        "empty.dat": b"",
        "a/b/c/deep.txt": text,
        "a/b/empty-in-folder.txt": b"",
        "a/noise.bin": bytes(rng.randrange(256) for _ in range(70000)),
        "a/b/runs.bin": bytes(200000),
        "Mixed Case/With Space.txt": b"spaces and case\n",
    }


# The ids become folder names on the command line: none may hold "-info",
# which is the stub's information switch wherever it stands.
@pytest.mark.parametrize("producer", ["infozip", "7zip", "python"], ids=["zip", "7zz", "zipfile"])
@pytest.mark.parametrize("deflate", [False, True], ids=["stored", "deflated"])
def test_unattended_extraction_equals_unzip(wine, workdir, producer, deflate):
    source = write_tree(workdir / "src", mixed_files())
    archive = zip_tree(source, workdir / "archive.zip", producer, deflate)
    expected = unzip_reference(archive, workdir / "unzip")
    target = workdir / "sfx"
    exe = build(archive, workdir / f"{producer}.exe")
    with Session(wine, exe, args=["/auto", wine.windows_path(target)], expect_dialog=False) as s:
        assert s.wait_exit() == 0
    got = listing(target)
    assert sorted(got) == sorted(expected)
    for name in expected:
        assert got[name][0] == expected[name][0], name
        assert got[name][1] == expected[name][1], name
