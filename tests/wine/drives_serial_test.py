"""Drive letters mapped onto host folders, with volume labels and types, as
a Windows program sees them. Mapping restarts the Wine environment, so this
file runs alone (see harness.Wine.map_drive)."""
import pytest

pytestmark = pytest.mark.not_in_lane("drive mapping, not 32-bit code")

DRIVE_REMOVABLE, DRIVE_FIXED = 2, 3


@pytest.mark.parametrize("label, kind, drive_type", [
    ("PKBACK# 001", "floppy", DRIVE_REMOVABLE),
    ("PKBACK# 002", "floppy", DRIVE_REMOVABLE),  # the same letter again, a new label
    ("DATA", None, DRIVE_FIXED),
])
def test_mapped_drive_has_its_label_type_and_paths(wine, workdir, label, kind, drive_type):
    disk = workdir / "disk"
    disk.mkdir()
    (disk / "part.zip").write_bytes(b"PK")
    letter = wine.map_drive(disk, letter="B" if kind == "floppy" else None, label=label,
                            kind=kind)
    try:
        info = wine.volume_information(f"{letter}:\\")
        assert info["ok"] and info["label"] == label
        assert info["type"] == drive_type
        assert wine.windows_path(disk / "part.zip") == f"{letter}:\\part.zip"
        assert wine.host_path(f"{letter}:\\part.zip") == (disk / "part.zip").resolve()
        assert wine.windows_path("/usr/bin") == "Z:\\usr\\bin"
    finally:
        wine.unmap_drive(letter)
