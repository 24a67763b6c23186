"""The stub-builder contract as the tests read it: the parameter block's field
offsets, its magic and its flag bits, taken from format/parameter_block.h, the
header that the stub and the builder compile, so no offset is typed twice."""
import re
from pathlib import Path

HEADER = Path(__file__).resolve().parents[2] / "format" / "parameter_block.h"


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
