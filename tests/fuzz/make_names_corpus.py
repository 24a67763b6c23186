#!/usr/bin/env python3
"""Writes the seed corpus of the names fuzzer (tests/fuzz/names_fuzz.cpp).

  tests/fuzz/make_names_corpus.py <names_corpus dir>

Each seed is one entry's name in the target's input form: the choices byte,
the length of the header's name, its bytes, then a Unicode Path field's
name. The names are the hostile ones the unit tests refuse or must keep
inside the target folder, and a few safe look-alikes; each goes on both
roads (Windows NT's wide calls and Windows 9x's code page).
"""
import hashlib
import os
import sys

UTF8_FLAG = 0x01
UNICODE_FIELD = 0x02
ON_9X = 0x04
CP_932 = 0x08
SHARE_TARGET = 0x40

# Refused by the extractor (tests/unit/extract_entry_test.cpp and
# extract_unicode_names_test.cpp), as raw header bytes.
HOSTILE = [
    b"../x.txt", b"a/../../x.txt", b"a\\..\\..\\x.txt", b"../up/", b"a/.. /x.txt",
    b"a/.../x.txt", b"C:x.txt", b"x.txt:stream", b"//server/share/x", b"\\\\server\\x",
    b"/\\x.txt", b"CON", b"nul.txt", b"con .txt", b"a/Prn./b.txt", b"aux/", b"CONIN$",
    b"conout$.log", b"d/com1.txt", b"LPT9", b"COM\xb9", b"lpt\xb3", b"Com\xb2.txt", b"x/yZ\0/",
    b"\xc0\xae\xc0\xae/x.txt", b"..\xe0\x80\xafx.txt", b"\xed\xa0\x80x.txt", b"\xe4x.txt",
    b"x\xe2\x82", b"\x83\x5c..\x5cx.txt",
]
# Kept: look-alikes that are names, not separators or devices.
SAFE = [
    b"a..b.txt", b"..x", b"x..", b"./dot.txt", b"console.txt", b"com10", b"nul_x",
    b"a/CONx/b.txt", "\u30bd.txt".encode(), ".\uff0f.".encode(), "..\uff0f..\uff0fx.txt".encode(),
    "a\u2215b.txt".encode(), "..\uff3cx.txt".encode(), "\u041a\u0438\u0440/\u0444.txt".encode(),
    "CON\u00b4".encode(), "\u0421ON".encode(), "e\u0301.txt".encode(), b"dir/",
]


def seed(choices, name, field=b""):
    return bytes([choices, len(name)]) + name + field


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = []
    for name in HOSTILE + SAFE:
        for road in (0, ON_9X):
            seeds.append(seed(road | UTF8_FLAG, name))
            seeds.append(seed(road, name))
            seeds.append(seed(road | CP_932, name))
        # The field's name in place of a harmless header name.
        seeds.append(seed(UNICODE_FIELD, b"kept.txt", name))
        seeds.append(seed(UNICODE_FIELD | ON_9X | SHARE_TARGET, b"kept.txt", name))
    for data in seeds:
        digest = hashlib.sha1(data).hexdigest()
        with open(os.path.join(out, digest), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
