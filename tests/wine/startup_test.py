"""The start-up checks of a real self-extractor under Wine: files made by
tolvex-build from archives made by Info-ZIP zip, then damaged or patched here.

Every way out that fails ends with exit code 2, a declined start-up question
with 1, -info and a closed dialog with 0; the tests read the one box a path
shows (or that none appears) with winspy."""
import shutil
import struct
import subprocess
import time
import zlib

import pytest

import contract
import harness

TITLE = "Tolvex Self-Extractor"
HEADER_CORRUPT = ("Tolvex Self-Extractor header corrupt.  Possible cause:  bad disk or file "
                  "transfer error")
INCOMPLETE_TEXT = "This is an incomplete self-extractor;\nplease re-create the file and try again."
NEEDS_WIN32_TEXT = "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"
DAMAGED_TEXT = ("Zip file is damaged, truncated, or has been changed since it was created.   "
                "If you downloaded this file, try downloading again.")

BUILDER = harness.BUILDER
MAGIC = contract.MAGIC
FLAG_CRC_AFTER_HEADERS = contract.FLAGS["CrcAfterHeaders"]

# ParameterBlock field offsets from its magic.
PB_STUB_CRC, PB_ARCHIVE, PB_TEXT, PB_END, PB_FLAGS, PB_MARKER, PB_ENTRY = (
    contract.OFFSETS[name] for name in ("StubCrc", "ArchiveOffset", "TextHeaderOffset",
                                        "EndOfCentralOffset", "Flags", "CompleteMarker",
                                        "ExpectedEntryPoint"))

pytestmark = pytest.mark.skipif(not BUILDER.exists(), reason=f"no builder at {BUILDER}")


def make_archive(folder):
    """A small archive made by Info-ZIP zip, with a stored and a deflated entry."""
    source = folder / "content"
    source.mkdir()
    (source / "readme.txt").write_text("A file for the start-up tests.\n" * 40)
    (source / "tiny.txt").write_text("x")
    archive = folder / "content.zip"
    subprocess.run(["zip", "-q", "-X", str(archive), "readme.txt"], cwd=source, check=True,
                   timeout=30)
    subprocess.run(["zip", "-q", "-X", "-0", str(archive), "tiny.txt"], cwd=source,
                   check=True, timeout=30)
    return archive


def build(folder, name, flags=0, **texts):
    """Runs tolvex-build; texts are folder, question, caption, info."""
    archive = folder / "content.zip"
    if not archive.exists():
        make_archive(folder)
    out = folder / name
    argv = [str(BUILDER), "--stub", str(harness.STUB), "--flags", f"{flags:x}", "-o", str(out)]
    for key, value in texts.items():
        argv += [f"--{key}", value]
    subprocess.run(argv + [str(archive)], check=True, timeout=60)
    return out


class Built:
    """A built file's bytes with its ParameterBlock, for damaging and patching."""

    def __init__(self, path):
        self.path = path
        self.data = bytearray(path.read_bytes())
        assert self.data.count(MAGIC) == 1
        self.block = self.data.index(MAGIC)

    def field(self, offset, fmt="<I"):
        return struct.unpack_from(fmt, self.data, self.block + offset)[0]

    def set_field(self, offset, value, fmt="<I"):
        struct.pack_into(fmt, self.data, self.block + offset, value)

    def section_table(self):
        """Where the section table starts: after the signature, the file header
        and the optional header (224 bytes in the stub, 240 in the twin)."""
        lfanew = struct.unpack_from("<I", self.data, 60)[0]
        return lfanew + 24 + struct.unpack_from("<H", self.data, lfanew + 20)[0]

    def crc_start(self):
        return self.section_table() if self.field(PB_FLAGS) & FLAG_CRC_AFTER_HEADERS else 0

    def stored_crc_matches(self):
        copy = bytearray(self.data)
        struct.pack_into("<I", copy, self.block + PB_STUB_CRC, 0)
        return zlib.crc32(copy[self.crc_start():self.field(PB_ARCHIVE)]) == self.field(PB_STUB_CRC)

    def reseal(self):
        """Recomputes stubCrc as a builder would, so only the patched field differs."""
        self.set_field(PB_STUB_CRC, 0)
        crc = zlib.crc32(self.data[self.crc_start():self.field(PB_ARCHIVE)])
        self.set_field(PB_STUB_CRC, crc)

    def save(self, name):
        path = self.path.with_name(name)
        path.write_bytes(self.data)
        return path


def outcome(wine, exe, tail="", answers=(), timeout=harness.RUN_TIMEOUT):
    """Runs exe with tail and answers the boxes it shows in order (by button
    label; a box beyond the answers is answered OK). Returns (exit code, the
    boxes read as {caption, text, buttons})."""
    line = harness.windows_quote(wine.windows_path(exe)) + (" " + tail if tail else "")
    process = wine.start(exe, command_line=line)
    seen = []
    answers = list(answers)
    try:
        deadline = time.monotonic() + timeout
        while process.running and time.monotonic() < deadline:
            windows = [w for w in wine.windows(process.pid) if w["class"] == "#32770"]
            if not windows:
                time.sleep(0.1)
                continue
            win = windows[0]
            box = wine.message_box(win)
            if box["text"] is None:
                # Not a message box: the main dialog. Its life belongs to
                # other tests; close it.
                seen.append(dict(caption=win["caption"], text=None, buttons=["(dialog)"]))
                wine.close(win)
            else:
                seen.append(box)
                wine.press(win, answers.pop(0) if answers else box["buttons"][0])
            wine.wait_until_gone(win)
        return process.wait(timeout=max(1, deadline - time.monotonic())), seen
    finally:
        process.kill()


def texts_of(boxes):
    return [b["text"] for b in boxes if b["text"] is not None]


def dialogs_of(boxes):
    """The main dialogs seen: a run that passes every start-up check opens one."""
    return [b for b in boxes if b["text"] is None]


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    base = harness.BUILD_DIR / "wine-work" / harness.KIND / "startup"
    shutil.rmtree(base, ignore_errors=True)
    base.mkdir(parents=True)
    make_archive(base)
    return base


def test_good_file_passes_the_checks_and_exits_0(wine, folder):
    built = Built(build(folder, "good.exe", info="About this file"))
    assert built.stored_crc_matches()
    code, boxes = outcome(wine, built.path)
    assert code == 0
    assert texts_of(boxes) == [] and len(dialogs_of(boxes)) == 1


# The emulated 32-bit lane leaves out cases whose check its other cases make.
SAME_CHECK = pytest.mark.not_in_lane("the same check as the cases the lane keeps")


@pytest.mark.parametrize("where", ["code", pytest.param("section table", marks=SAME_CHECK),
                                   "parameter block", pytest.param("text header", marks=SAME_CHECK)])
def test_one_changed_byte_in_the_crc_range_is_header_corrupt(wine, folder, where):
    built = Built(build(folder, "range.exe", info="About this file"))
    section = built.section_table()
    virtual_size, _, raw_size, raw_at = struct.unpack_from("<4I", built.data, section + 8)
    assert raw_size > virtual_size, "the code section has padding to change"
    at = {
        # The padding after the code: never executed, but inside the range.
        "code": raw_at + raw_size - 1,
        "section table": section + 7,  # the last byte of the first section's name
        "parameter block": built.block + PB_FLAGS + 3,
        "text header": built.field(PB_TEXT) + 2,
    }[where]
    built.data[at] ^= 0x01
    code, boxes = outcome(wine, built.save(f"range-{where.replace(' ', '-')}.exe"))
    assert code == 2
    assert texts_of(boxes) == [HEADER_CORRUPT]
    assert boxes[0]["caption"] == TITLE and boxes[0]["buttons"] == ["OK"]


def test_changed_byte_inside_the_archive_passes_the_start_up_checks(wine, folder):
    built = Built(build(folder, "archive.exe"))
    # A byte of the first entry's compressed data, past its 30-byte header and name.
    built.data[built.field(PB_ARCHIVE) + 30 + len("readme.txt") + 5] ^= 0xFF
    code, boxes = outcome(wine, built.save("archive-changed.exe"))
    assert code == 0
    assert texts_of(boxes) == [] and len(dialogs_of(boxes)) == 1


@pytest.mark.parametrize("flags, passes", [(0, False), (FLAG_CRC_AFTER_HEADERS, True)])
def test_flag_0x800_leaves_the_pe_headers_out(wine, folder, flags, passes):
    built = Built(build(folder, f"headers-{flags:x}.exe", flags=flags))
    lfanew = struct.unpack_from("<I", built.data, 60)[0]
    built.data[lfanew + 8] ^= 0x55  # TimeDateStamp: the loader does not care
    built.data[0x50] ^= 0x01        # a byte of the DOS stub program's text
    code, boxes = outcome(wine, built.save(f"headers-{flags:x}-changed.exe"))
    assert code == (0 if passes else 2)
    assert texts_of(boxes) == ([] if passes else [HEADER_CORRUPT])


@pytest.mark.parametrize("field, value, message", [
    ("entry", lambda b: b.field(PB_ENTRY) + 0x10, DAMAGED_TEXT),
    pytest.param("end", lambda b: b.field(PB_END) + 1, DAMAGED_TEXT, marks=SAME_CHECK),
    ("marker", lambda b: 0, INCOMPLETE_TEXT),
])
def test_patched_parameter_block_with_a_good_crc(wine, folder, field, value, message):
    built = Built(build(folder, f"patch-{field}.exe"))
    offset, fmt = {"entry": (PB_ENTRY, "<I"), "end": (PB_END, "<I"),
                   "marker": (PB_MARKER, "<H")}[field]
    built.set_field(offset, value(built), fmt)
    built.reseal()
    code, boxes = outcome(wine, built.save(f"patch-{field}-done.exe"))
    assert code == 2
    assert texts_of(boxes) == [message]
    assert boxes[0]["caption"] == TITLE


def test_info_shows_the_info_text_and_reports_damage_instead(wine, folder):
    built = Built(build(folder, "info.exe", info="Made for the start-up tests"))
    code, boxes = outcome(wine, built.path, tail="-info")
    assert code == 0
    assert texts_of(boxes) == ["Made for the start-up tests"]
    assert boxes[0]["caption"] == TITLE

    built.data[built.field(PB_TEXT)] ^= 0x01
    code, boxes = outcome(wine, built.save("info-damaged.exe"), tail="/auto x -info")
    assert code == 2
    assert texts_of(boxes) == [HEADER_CORRUPT]


@pytest.mark.parametrize("version, message", [
    ("win31", NEEDS_WIN32_TEXT), ("nt351", None), ("win95", None), ("win10", None)])
def test_windows_versions(wine, folder, version, message):
    name = f"version-{version}.exe"
    exe = build(folder, name)
    wine.set_windows_version(version, exe_name=name)
    code, boxes = outcome(wine, exe)
    assert code == (2 if message else 0)
    assert texts_of(boxes) == ([message] if message else [])


@pytest.mark.parametrize("flags, buttons, answer, goes_on", [
    (0x0, ["OK"], "OK", True),
    (0x80000, ["&Yes", "&No"], "&No", False),
    pytest.param(0x80000, ["&Yes", "&No"], "&Yes", True, marks=SAME_CHECK),
    (0x180000, ["OK", "Cancel"], "Cancel", False),
    pytest.param(0x100000, ["OK"], "OK", True, marks=SAME_CHECK),
])
def test_start_up_question(wine, folder, flags, buttons, answer, goes_on):
    # -info after the question would show the info text: it comes before the
    # question, so it cannot show whether the routine went on. The switch /auto
    # with a folder does nothing visible; the question is the only box.
    exe = build(folder, f"question-{flags:x}-{answer.strip('&')}.exe", flags=flags,
                question="Unpack the files now?", info="i")
    code, boxes = outcome(wine, exe, answers=[answer])
    assert code == (0 if goes_on else 1)  # declined: the user stopped
    assert texts_of(boxes) == ["Unpack the files now?"]
    # No and Cancel end the program at once; after Yes or OK only the main
    # dialog may follow.
    assert all(b["text"] is None for b in boxes[1:])
    assert len(dialogs_of(boxes)) == (1 if goes_on else 0)
    assert [b.replace("&", "") for b in boxes[0]["buttons"]] == [b.replace("&", "")
                                                               for b in buttons]
    assert boxes[0]["caption"] == TITLE


@pytest.mark.parametrize("flags, caption", [(0x10, "Our Setup"),
                                            pytest.param(0x0, TITLE, marks=SAME_CHECK)])
def test_start_up_question_caption(wine, folder, flags, caption):
    exe = build(folder, f"caption-{flags:x}.exe", flags=flags, question="Go on?",
                caption="Our Setup")
    code, boxes = outcome(wine, exe)
    assert code == 0
    assert [b["caption"] for b in boxes if b["text"] is not None] == [caption]
