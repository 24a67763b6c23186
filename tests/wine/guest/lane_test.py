"""The lane's choice between KVM and software emulation, made from what a
trial boot under KVM prints. A stand-in for qemu (a shell script) prints what
a kernel would, or nothing, and then hangs as a stuck machine does; the probe
must take KVM only on the kernel's own first line, and leave no process of
the trial behind."""
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import lane  # noqa: E402

HANG = "wait"

CASES = [
    # name, what the stand-in does, the choice
    ("kernel's first line", 'echo "[    0.000000] Linux version 6.1.0-31-amd64"; ' + HANG, lane.KVM),
    ("first line in two writes", "printf 'Linux ver'; sleep 1; printf 'sion 6.1.0\\n'; " + HANG, lane.KVM),
    ("nothing at all", HANG, lane.SOFTWARE),
    ("boot loader's words only", 'echo "Probing EDD (edd=off to disable)... ok"; ' + HANG, lane.SOFTWARE),
    ("qemu refuses KVM", 'echo "Could not access KVM kernel module: Permission denied" >&2; exit 1',
     lane.SOFTWARE),
    ("ends after the line", 'echo "Linux version 6.1.0"; exit 0', lane.KVM),
]


def stand_in(folder, script):
    path = folder / "qemu"
    # A child started first stands for what a machine starts: the probe must
    # end it as well.
    path.write_text(f'#!/bin/bash\necho "$$" >>"$PIDS"\nsleep 600 &\necho "$!" >>"$PIDS"\n{script}\n')
    path.chmod(0o755)
    return [str(path)]


def alive(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return False
    return state != "Z"


def left_running(pids):
    """The stand-in's processes still running once they have had time to go:
    a process killed is not gone the moment its signal is sent."""
    deadline = time.monotonic() + 60
    while True:
        running = [p for p in pids.read_text().split() if alive(int(p))]
        if not running or time.monotonic() > deadline:
            return running
        time.sleep(0.1)


@pytest.mark.parametrize("script,choice", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_choice_from_what_the_trial_boot_prints(tmp_path, monkeypatch, capsys, script, choice):
    device = tmp_path / "kvm"
    device.touch()
    pids = tmp_path / "pids"
    monkeypatch.setenv("PIDS", str(pids))
    # A stand-in that prints the line gets a limit a busy machine never
    # reaches; one that never prints it hangs, so its limit is what ends it.
    limit = 120 if choice == lane.KVM else 2
    assert lane.accelerator(tmp_path, stand_in(tmp_path, script), limit, str(device)) == choice
    said = capsys.readouterr().out.splitlines()
    assert len(said) == (1 if choice == lane.SOFTWARE else 0)
    assert not left_running(pids)


def test_no_device_no_trial(tmp_path, monkeypatch):
    monkeypatch.setenv("PIDS", str(tmp_path / "pids"))
    command = stand_in(tmp_path, 'echo "Linux version 6.1.0"')
    assert lane.accelerator(tmp_path, command, 120, str(tmp_path / "missing")) == lane.SOFTWARE
    assert not (tmp_path / "pids").exists()
