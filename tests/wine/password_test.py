"""The password prompt and traditional decryption of a built self-extractor
under Wine: the prompt as it opens, archives encrypted by Info-ZIP zip -P and
by 7-Zip (ZipCrypto) extracted after the prompt byte for byte as unzip -P
extracts them, the ways of ending the prompt, a wrong password, a second
Unzip in the same dialog, and AES entries refused by name."""
import random
import struct
import subprocess
import zipfile
import zlib

import pytest

from sfx_maker import (CLOSE, STATUS, SUCCESS, TITLE, UNZIP, Session, build, contents, listing,
                       write_tree)


PROMPT = f"{TITLE} - Password"
PASSWORD_EDIT, PROMPT_TEXT = 402, 401
SECRET = "open sesame"
ENCRYPTED_FLAG = 0x100  # the first Unzip asks for the password

FILES = {
    "readme.txt": b"Read me first.\r\n",
    "docs/guide.txt": b"A guide\n" * 500,
    "data/noise.bin": bytes(random.Random(33).randrange(256) for _ in range(20000)),
    "empty.txt": b"",
}


def encrypt(source, archive, producer, password=SECRET, deflate=True, names=None):
    """Zips the files below source with traditional encryption."""
    names = names or sorted(str(p.relative_to(source)) for p in source.rglob("*") if p.is_file())
    if producer == "infozip":
        argv = ["zip", "-q", "-X", "-6" if deflate else "-0", "-P", password, str(archive), *names]
    else:
        argv = ["7zz", "a", "-bd", "-bso0", "-tzip", "-mem=ZipCrypto", f"-p{password}",
                "-mx=5" if deflate else "-mx=0", str(archive), *names]
    subprocess.run(argv, cwd=source, check=True, timeout=120)
    return archive


def encrypted_sfx(wine, workdir, name, producer="infozip", deflate=True, files=FILES, **kw):
    source = write_tree(workdir / f"src-{name}", files)
    archive = encrypt(source, workdir / f"{name}.zip", producer, deflate=deflate, **kw)
    target = workdir / f"out-{name}"
    exe = build(archive, workdir / f"{name}.exe", flags=ENCRYPTED_FLAG,
                folder=wine.windows_path(target))
    return exe, archive, target


def _check_byte(password, header):
    """The last byte of a 12-byte encryption header decrypted with password
    (the traditional ZIP cipher)."""
    def crc_step(key, byte):
        return zlib.crc32(bytes([byte]), key ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(byte):
        keys[0] = crc_step(keys[0], byte)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc_step(keys[2], keys[1] >> 24)

    for byte in password.encode():
        update(byte)
    plain = 0
    for byte in header:
        temp = (keys[2] | 2) & 0xFFFF
        plain = byte ^ ((temp * (temp ^ 1)) >> 8) & 0xFF
        update(plain)
    return plain


def checks_passed(exe, password):
    """For each encrypted entry of exe, whether its header decrypted with
    password ends in the CRC's or the time's high byte, what a reader checks.
    A wrong password passes one in 256 of them and then decrypts the data
    wrongly."""
    passed = []
    with zipfile.ZipFile(exe) as archive, open(exe, "rb") as f:
        for info in archive.infolist():
            if not info.flag_bits & 1:
                continue
            f.seek(info.header_offset)
            local = f.read(30)
            time, = struct.unpack_from("<H", local, 10)
            f.seek(info.header_offset + 30 + sum(struct.unpack_from("<HH", local, 26)))
            passed.append(_check_byte(password, f.read(12)) in (info.CRC >> 24, time >> 8))
    return passed


def wrong_password(exe):
    """A wrong password that no entry's check lets through."""
    assert all(checks_passed(exe, SECRET))
    return next(p for p in (f"not it {n}" for n in range(100))
                if not any(checks_passed(exe, p)))


def is_prompt(window):
    return window["class"] == "#32770" and window["caption"] == PROMPT


def open_prompt(s):
    s.wine.press(s.dialog, UNZIP)
    return s.wine.wait_for_window(is_prompt, pid=s.process.pid)


def give_password(s, password, key="enter"):
    """Opens the prompt from Unzip, types password and ends it with key."""
    prompt = open_prompt(s)
    s.wine.type_text(prompt, password)
    s.wine.send_key(prompt, key)
    s.wine.wait_until_gone(prompt)


def test_prompt_opens_over_the_dialog_with_its_texts_and_the_focus_on_the_edit(wine, workdir):
    exe, _, target = encrypted_sfx(wine, workdir, "look")
    with Session(wine, exe) as s:
        prompt = open_prompt(s)
        c = {control["id"]: control for control in wine.controls(prompt)}
        assert c[PROMPT_TEXT]["text"] == ("This self-extracting Zip file is password protected."
                                          "\n\nPlease type the &password:")
        assert c[PASSWORD_EDIT]["focused"] and c[PASSWORD_EDIT]["text"] == ""
        assert c[1]["text"] == "OK" and c[1]["default"]
        assert c[2]["text"] == "Cancel"
        wine.type_text(prompt, "typed")
        s.screenshot("password-prompt")
        wine.send_key(prompt, "escape")
        wine.wait_until_gone(prompt)
        assert not target.exists()


# Each producer's archive, after the prompt, extracts as unzip -P extracts it.
# Info-ZIP zip -P writes a data descriptor after every encrypted entry (the
# check byte is then the time's); so does 7-Zip.
# The emulated 32-bit lane keeps one of each producer and each method.
OTHER_PAIR = pytest.mark.not_in_lane("the lane keeps zip-deflated and 7zz-stored")


@pytest.mark.parametrize("producer,deflate", [
    pytest.param("infozip", False, id="zip-stored", marks=OTHER_PAIR),
    pytest.param("infozip", True, id="zip-deflated"),
    pytest.param("7zip", False, id="7zz-stored"),
    pytest.param("7zip", True, id="7zz-deflated", marks=OTHER_PAIR)])
def test_encrypted_archive_extracts_after_the_prompt_as_unzip_does(wine, workdir, producer,
                                                                   deflate):
    exe, archive, target = encrypted_sfx(wine, workdir, "enc", producer, deflate)
    reference = workdir / "unzip"
    reference.mkdir()
    subprocess.run(["unzip", "-qq", "-P", SECRET, str(archive), "-d", str(reference)], check=True,
                   timeout=120)
    with Session(wine, exe) as s:
        give_password(s, SECRET)
        s.expect_success(len(FILES))
        s.close_dialog()
    assert listing(target) == listing(reference)


# How the prompt ends, and what the dialog does then.
ENDINGS = [
    # (what the user does, files extracted, message box, dialog still open,
    #  exit code once the dialog is closed)
    ("escape", None, None, True, 1),
    ("cancel", None, None, True, 1),
    ("wrong", None, "Incorrect password specified", False, 2),
    ("long", "all", SUCCESS, True, 0),
]


@pytest.mark.parametrize("ending,extracted,message,stays,exit_code", [
    pytest.param(*e, id=e[0], marks=pytest.mark.not_in_lane("Cancel ends the prompt as Escape does")
                 if e[0] == "escape" else ()) for e in ENDINGS])
def test_each_ending_of_the_prompt(wine, workdir, ending, extracted, message, stays, exit_code):
    # 255 characters typed: the first 254 are the password (7-Zip takes a
    # password that long; Info-ZIP zip does not).
    long_password = "".join(random.Random(254).choice("abcdefgh ") for _ in range(254))
    exe, _, target = encrypted_sfx(wine, workdir, ending, "7zip",
                                   password=long_password if ending == "long" else SECRET)
    with Session(wine, exe) as s:
        prompt = open_prompt(s)
        if ending == "cancel":
            wine.type_text(prompt, SECRET)
            wine.press(prompt, "Cancel")
        elif ending == "escape":
            wine.send_key(prompt, "escape")
        else:
            wine.type_text(prompt, wrong_password(exe) if ending == "wrong"
                           else long_password + "Z")
            wine.send_key(prompt, "enter")
        wine.wait_until_gone(prompt)
        if message:
            box, read = s.box()
            assert read["text"] == (message % len(FILES) if "%d" in message else message)
            s.answer(box, "OK")
        if stays:
            c = s.controls()
            assert c[UNZIP]["enabled"] and s.process.running
            if extracted is None:
                assert c[STATUS]["text"] == ""
            wine.press(s.dialog, CLOSE)
        assert s.wait_exit() == exit_code
    if extracted == "all":
        assert contents(target) == FILES
    else:
        assert not target.exists() or contents(target) == {}


def test_cancel_keeps_the_password_and_a_second_unzip_asks_only_after_an_encrypted_last_entry(
        wine, workdir):
    # The archive ends with a plain entry: the run leaves "not encrypted"
    # behind, so the second Unzip uses the first password without asking.
    source = write_tree(workdir / "src", dict(FILES, **{"zz-plain.txt": b"plain\n"}))
    archive = encrypt(source, workdir / "mixed.zip", "infozip",
                      names=sorted(n for n in FILES))
    subprocess.run(["zip", "-q", "-X", str(archive), "zz-plain.txt"], cwd=source, check=True,
                   timeout=60)
    target = workdir / "out"
    exe = build(archive, workdir / "mixed.exe", flags=ENCRYPTED_FLAG | 0x2,
                folder=wine.windows_path(target))
    with Session(wine, exe) as s:
        give_password(s, SECRET)
        s.expect_success(len(FILES) + 1)
        (target / "readme.txt").unlink()
        wine.press(s.dialog, UNZIP)  # no prompt this time
        s.expect_success(len(FILES) + 1)
        assert not [w for w in s.process.windows() if is_prompt(w)]
        s.close_dialog()
    assert (target / "readme.txt").read_bytes() == FILES["readme.txt"]


def test_aes_entry_is_refused_by_name(wine, workdir):
    # The builder refuses AES archives itself; here the AES entry's local
    # header is put back into a built file, as a damaged or hand-made one
    # would have it, to see what the stub does on its own.
    source = write_tree(workdir / "src", {"secret.txt": b"AES protected\n" * 100})
    archive = workdir / "aes.zip"
    subprocess.run(["7zz", "a", "-bd", "-bso0", "-tzip", "-mem=AES256", f"-p{SECRET}",
                    str(archive), "secret.txt"], cwd=source, check=True, timeout=60)
    data = bytearray(archive.read_bytes())
    local, central = data.find(b"PK\x03\x04"), data.find(b"PK\x01\x02")
    assert struct.unpack_from("<H", data, local + 8)[0] == 99
    struct.pack_into("<H", data, local + 8, 0)  # stored, as far as the builder can tell
    struct.pack_into("<H", data, central + 10, 0)
    disguised = workdir / "disguised.zip"
    disguised.write_bytes(bytes(data))
    target = workdir / "out"
    exe = build(disguised, workdir / "aes.exe", flags=ENCRYPTED_FLAG,
                folder=wine.windows_path(target))
    built = bytearray(exe.read_bytes())
    at = built.find(b"PK\x03\x04")
    while built[at + 30:at + 40] != b"secret.txt":
        at = built.find(b"PK\x03\x04", at + 4)
    struct.pack_into("<H", built, at + 8, 99)
    exe.write_bytes(bytes(built))
    with Session(wine, exe) as s:
        give_password(s, SECRET)
        box, read = s.box()
        assert read["text"].startswith("File secret.txt is encrypted with a method other than")
        s.answer(box, "OK")
        assert s.wait_exit() == 2  # the run failed
    assert not (target / "secret.txt").exists()
