"""The stub-builder contract as the tests read it: the parameter block's field
offsets, its magic and its flag bits, taken from format/parameter_block.h, the
header that the stub and the builder compile, so no offset is typed twice;
and what the program shows, from the sources it is built from: the dialogs'
control and button ids (catalogue/control_ids.h, catalogue/dialogs.h), the
catalogue's messages by name (catalogue/catalogue.h, catalogue/messages.txt)
and the program's title (base/abort.cpp)."""
import re
from pathlib import Path

SOURCES = Path(__file__).resolve().parents[2]
HEADER = SOURCES / "format" / "parameter_block.h"


def _read():
    text = HEADER.read_text()
    offsets = {m[1]: int(m[2]) for m in re.finditer(r"constexpr unsigned pb(\w+) = (\d+);", text)}
    flags = {m[1]: int(m[2], 16) for m in
             re.finditer(r"constexpr uint32_t flag(\w+) = 0x([0-9A-Fa-f]+);", text)}
    magic = re.search(r"#define PARAMETER_BLOCK_MAGIC\s*\\?\s*\{([^}]*)\}", text)[1]
    items = [item.strip() for item in magic.split(",")]
    data = bytes(ord(i[1]) if i.startswith("'") else int(i, 0) for i in items)
    return offsets, flags, data


OFFSETS, FLAGS, MAGIC = _read()


def _read_controls():
    text = (SOURCES / "catalogue" / "control_ids.h").read_text()
    controls = {m[1]: int(m[2]) for m in re.finditer(r"constexpr int id(\w+) = (\d+);", text)}
    dialogs = (SOURCES / "catalogue" / "dialogs.h").read_text()
    buttons = {m[1]: int(m[2]) for m in
               re.finditer(r"constexpr uint16_t (ID[A-Z]+) = (\d+);", dialogs)}
    return controls, buttons


def _unescape(text):
    """A messages.txt text as the program shows it: \\n a line break, \\" a
    quote, \\\\ a backslash, \\xHH the OEM byte HH (ASCII alike in the tests)."""
    escapes = {"n": "\n", '"': '"', "\\": "\\"}
    return re.sub(r"\\(x[0-9A-Fa-f]{2}|.)",
                  lambda m: chr(int(m[1][1:], 16)) if m[1][0] == "x" else escapes[m[1]], text)


def _read_messages():
    names = (SOURCES / "catalogue" / "catalogue.h").read_text()
    numbers = {m[1]: int(m[2]) for m in re.finditer(r"\bmsg(\w+) = (\d+),", names)}
    texts = {}
    for line in (SOURCES / "catalogue" / "messages.txt").read_text(encoding="latin-1").splitlines():
        m = re.match(r"(\d+)(?: (.*))?$", line)
        if m:
            texts[int(m[1])] = _unescape(m[2] or "")
    return {name: texts[number] for name, number in numbers.items() if number in texts}


def _read_title():
    text = (SOURCES / "base" / "abort.cpp").read_text()
    return re.search(r'const char programTitle\[\] = "([^"]*)";', text)[1]


CONTROLS, BUTTONS = _read_controls()
MESSAGES = _read_messages()
TITLE = _read_title()
