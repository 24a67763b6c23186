"""Signed self-extractors: a file built with --for-signing and signed with
osslsigncode (a throw-away certificate made here with openssl) verifies, is
still a ZIP archive for unzip, 7-Zip and Python's zipfile, and passes its own
start-up checks under Wine and extracts. A file built without --for-signing
and signed all the same reports its header as corrupt, and
tolvex-build --inspect warns about it."""
import shutil
import subprocess
import zipfile

import pytest

import harness
from sfx_maker import (HEADER_CORRUPT, SAMPLE, VERSION, Session, contents, make_sfx, options,
                       write_icon)

pytestmark = pytest.mark.skipif(not shutil.which("osslsigncode"), reason="no osslsigncode")


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, **kw)


@pytest.fixture(scope="module")
def signer(tmp_path_factory):
    """A self-signed code-signing certificate and its key."""
    folder = tmp_path_factory.mktemp("signer")
    key, cert = folder / "key.pem", folder / "cert.pem"
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key),
         "-out", str(cert), "-days", "2", "-subj", "/CN=Tolvex Test Signer",
         "-addext", "extendedKeyUsage=codeSigning"], check=True)
    return key, cert


def signed(workdir, signer, name, for_signing, extra=()):
    key, cert = signer
    exe = make_sfx(workdir, SAMPLE, name=f"{name}-unsigned.exe",
                   extra=(["--for-signing"] if for_signing else []) + list(extra))
    out = workdir / f"{name}.exe"
    run(["osslsigncode", "sign", "-certs", str(cert), "-key", str(key), "-n", "Tolvex test",
         "-in", str(exe), "-out", str(out)], check=True)
    return out


def test_signed_file_verifies_and_stays_a_zip_archive(wine, workdir, signer):
    exe = signed(workdir, signer, "signed", for_signing=True)
    verify = run(["osslsigncode", "verify", "-CAfile", str(signer[1]), "-in", str(exe)])
    assert verify.returncode == 0, verify.stdout + verify.stderr
    assert "Signature verification: ok" in verify.stdout
    # The certificate table comes after the end record: every tool below
    # finds the end record all the same and takes the file without a warning.
    unzip = run(["unzip", "-t", str(exe)])
    assert unzip.returncode == 0, unzip.stdout + unzip.stderr
    assert "No errors detected" in unzip.stdout
    seven = run(["7zz", "t", str(exe)])
    assert seven.returncode == 0, seven.stdout + seven.stderr
    assert "Everything is Ok" in seven.stdout and "WARNING" not in seven.stdout.upper()
    with zipfile.ZipFile(exe) as z:
        assert z.testzip() is None
        assert sorted(z.namelist()) == sorted(SAMPLE)
    inspect = run([str(harness.BUILDER), "--inspect", str(exe)])
    assert inspect.returncode == 0, inspect.stdout
    assert "certificate table" in inspect.stdout and "warning" not in inspect.stdout


def test_signed_file_passes_its_start_up_checks_and_extracts(wine, workdir, signer):
    exe = signed(workdir, signer, "setup", for_signing=True)
    target = workdir / "out"
    with Session(wine, exe, args=["/auto", wine.windows_path(target)], expect_dialog=False) as s:
        assert s.wait_exit() == 0
    assert contents(target) == SAMPLE


def test_signed_file_with_icon_and_version_info_verifies_and_extracts(wine, workdir, signer):
    # The resources stand in a section of their own before the payload: the
    # signature covers them, and the stub's CRC still holds after signing.
    icon = write_icon(workdir / "brand.ico")
    exe = signed(workdir, signer, "branded", for_signing=True,
                 extra=options(icon))
    verify = run(["osslsigncode", "verify", "-CAfile", str(signer[1]), "-in", str(exe)])
    assert verify.returncode == 0, verify.stdout + verify.stderr
    assert "Signature verification: ok" in verify.stdout
    assert wine.winspy("versioninfo", wine.windows_path(exe))["strings"] == VERSION
    target = workdir / "out"
    with Session(wine, exe, args=["/auto", wine.windows_path(target)], expect_dialog=False) as s:
        assert s.wait_exit() == 0
    assert contents(target) == SAMPLE


def test_signing_a_file_built_without_for_signing_breaks_its_header(wine, workdir, signer):
    exe = signed(workdir, signer, "unprepared", for_signing=False)
    inspect = run([str(harness.BUILDER), "--inspect", str(exe)])
    assert inspect.returncode == 1
    assert "signed but was not built with --for-signing" in inspect.stdout
    target = workdir / "out"
    with Session(wine, exe, args=["/auto", wine.windows_path(target)], expect_dialog=False) as s:
        box, read = s.box()
        assert read["text"] == HEADER_CORRUPT
        s.answer(box, "OK")
        assert s.wait_exit() == 2
    assert not target.exists()
