"""Where the 32-bit stub's Wine tests run (here, or in the lane, as
TOLVEX_WINE_LANE and the kernel decide), and the lane's choice between KVM
and software emulation, made from what a trial boot under KVM prints. A
stand-in for qemu (a shell script) prints what a kernel would, or nothing,
and then hangs as a stuck machine does; the probe must take KVM only on the
kernel's own first line, and leave no process of the trial behind."""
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
    monkeypatch.delenv("TOLVEX_LANE_ACCEL", raising=False)
    # A stand-in that prints the line gets a limit a busy machine never
    # reaches; one that never prints it hangs, so its limit is what ends it.
    limit = 120 if choice == lane.KVM else 2
    assert lane.accelerator(tmp_path, stand_in(tmp_path, script), limit, str(device)) == choice
    said = capsys.readouterr().out.splitlines()
    assert len(said) == (1 if choice == lane.SOFTWARE else 0)
    assert not left_running(pids)


@pytest.mark.parametrize("device_there,asked", [(False, None), (True, "software")],
                         ids=["no device", "software asked for"])
def test_no_trial(tmp_path, monkeypatch, device_there, asked):
    monkeypatch.setenv("PIDS", str(tmp_path / "pids"))
    if asked:
        monkeypatch.setenv("TOLVEX_LANE_ACCEL", asked)
    else:
        monkeypatch.delenv("TOLVEX_LANE_ACCEL", raising=False)
    device = tmp_path / "kvm"
    if device_there:
        device.touch()
    command = stand_in(tmp_path, 'echo "Linux version 6.1.0"')
    assert lane.accelerator(tmp_path, command, 120, str(device)) == lane.SOFTWARE
    assert not (tmp_path / "pids").exists()


sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import harness  # noqa: E402


@pytest.mark.parametrize("lane_setting,stubs,runs_32bit,plan", [
    (None, None, True, {"stub": "here", "stub64": "here"}),
    (None, None, False, {"stub": "guest", "stub64": "here"}),
    # CI's setting: the lane even where this kernel runs 32-bit programs.
    ("force", None, True, {"stub": "guest", "stub64": "here"}),
    ("force", "stub64", True, {"stub64": "here"}),
    ("auto", "stub", True, {"stub": "here"}),
    ("always", None, True, ValueError),
])
def test_where_each_stub_runs(monkeypatch, lane_setting, stubs, runs_32bit, plan):
    for name, value in (("TOLVEX_WINE_LANE", lane_setting), ("TOLVEX_WINE_STUBS", stubs)):
        if value is None:
            monkeypatch.delenv(name, raising=False)
        else:
            monkeypatch.setenv(name, value)
    monkeypatch.setattr(harness, "can_run_32bit", lambda: runs_32bit)
    if plan is ValueError:
        with pytest.raises(ValueError, match="TOLVEX_WINE_LANE"):
            harness.wine_plan()
    else:
        assert harness.wine_plan() == plan
