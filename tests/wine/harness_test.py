"""Tests of the Wine harness itself: that what it reads from windows and
what it does to them is what the program sees, on spy_target.exe (a dialog
with an edit field, a check box and push buttons) and winspy."""
import shutil
import time

import pytest

import harness

pytestmark = pytest.mark.not_in_lane("tests the harness and winspy, not the stub")

TARGET = harness.WINSPY.parent / "spy_target.exe"


@pytest.fixture
def target(wine, workdir):
    """spy_target.exe started under Wine; yields (process, its dialog)."""
    exe = workdir / "target.exe"
    shutil.copyfile(TARGET, exe)
    process = wine.start(exe, ["first arg", "x"])
    try:
        yield process, wine.wait_for_window("Spy Target", pid=process.pid)
    finally:
        process.kill()


def wait_for(condition, timeout=harness.WAIT_TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "condition not reached"
        time.sleep(0.1)


def test_controls_are_read_with_state_focus_and_default(wine, target):
    process, dialog = target
    controls = {c["id"]: c for c in wine.controls(dialog)}
    assert controls[100]["class"] == "Static" and controls[100]["text"] == "Unzip to &folder:"
    assert controls[101]["class"] == "Edit" and controls[101]["focused"]
    assert controls[102]["checked"] == 0
    assert [c["id"] for c in controls.values() if c["default"]] == [1]
    assert dialog["default_id"] == 1
    assert not controls[103]["enabled"] and controls[1]["enabled"]
    assert all(c["visible"] for c in controls.values())
    # The program's command line, as the harness built it from the arguments.
    assert controls[104]["text"].endswith('target.exe "first arg" x')


def test_typed_text_and_check_box_reach_the_program(wine, target):
    process, dialog = target
    wine.set_text(dialog, 101, 'C:\\out "dir"')
    wine.press(dialog, "overwrite files without prompting")  # label, '&' and case ignored
    wait_for(lambda: wine.control(dialog, 102)["checked"] == 1)
    wine.press(dialog, "Unzip")
    box = wine.wait_for_window("Result", pid=process.pid)
    assert box["owner"] == dialog["hwnd"]
    read = wine.message_box(box)
    assert read == dict(caption="Result", text='text=C:\\out "dir" checked=1',
                        buttons=["OK", "Cancel"])
    wine.screenshot("harness-message-box")
    wine.press(box, "Cancel")  # back to the dialog
    wine.wait_until_gone(box)
    # Now by keyboard: clear the field, type into the focused edit, Enter
    # presses the default button.
    wine.set_text(dialog, 101, "")
    def focused():
        return next((c["id"] for c in wine.controls(dialog) if c["focused"]), None)

    for _ in range(5):  # Tab moves the focus round the four tab stops to the edit
        before = focused()
        if before == 101:
            break
        wine.send_key(dialog, "tab")
        wait_for(lambda: focused() != before)  # one key taken before the next
    assert focused() == 101
    wine.type_text(dialog, "typed")
    wait_for(lambda: wine.control(dialog, 101)["text"] == "typed")
    wine.send_key(dialog, "enter")
    box = wine.wait_for_window("Result", pid=process.pid)
    assert wine.message_box(box)["text"] == "text=typed checked=1"
    wine.press(box, 1)
    assert process.wait() == 11


def test_click_at_a_point_hits_the_control_there(wine, target):
    process, dialog = target
    box = wine.control(dialog, 102)
    left, top, right, bottom = box["rect"]
    wine.click(dialog, left + 5, (top + bottom) // 2)
    wait_for(lambda: wine.control(dialog, 102)["checked"] == 1)
    wine.close(dialog, system_command=True)
    assert process.wait() == 7


def test_a_gesture_pressed_behind_a_click_arrives_after_it(wine, target):
    process, dialog = target
    left, top, right, bottom = wine.control(dialog, 1)["rect"]
    # One winspy posts both: the check box is ticked before Unzip reads it.
    wine.press_then(dialog, 102, "click", (left + right) // 2, (top + bottom) // 2)
    box = wine.wait_for_window("Result", pid=process.pid)
    assert wine.message_box(box)["text"].endswith("checked=1")
    wine.press(box, "OK")
    assert process.wait() == 11


@pytest.mark.parametrize("version", ["win95", "win98", "nt351", "win31", "winxp64", "win7", "win10"])
def test_the_program_sees_the_windows_version_set(wine, version):
    name = f"ver-{version}.exe"
    wine.set_windows_version(version, exe_name=name)
    seen = wine.windows_version(name)
    major, minor, nt = harness.WINDOWS_VERSIONS[version]
    assert (seen["major"], seen["minor"], seen["nt"]) == (major, minor, nt), seen
    # Only programs of that name: other tests running at the same time keep theirs.
    other = wine.windows_version(f"other-{version}.exe")
    assert other["nt"] and other["major"] >= 6


def test_the_winspy_server_reads_and_acts_as_runs_of_their_own_do(wine, target, monkeypatch):
    process, dialog = target
    text = 'Gr\u00fc\u00dfe "quoted" C:\\a b\\'
    wine.set_text(dialog, 101, text)
    served = wine.controls(dialog)
    assert next(c for c in served if c["id"] == 101)["text"] == text
    monkeypatch.setattr(wine, "serve_winspy", False)
    assert wine.controls(dialog) == served
    assert wine.winspy("version") == wine._winspy_at(harness.WINSPY, ["version"]) != None


def test_a_winspy_server_that_ended_is_started_again(wine, target):
    process, dialog = target
    wine.winspy("version")
    server = wine._winspy_server
    ended = server.process
    ended.kill()  # as a restarted wineserver ends it
    ended.wait()
    assert wine.control(dialog, 102)["checked"] == 0
    assert server.process is not ended and server.process.poll() is None
    # A command that fails in the server fails the call, as a run of its own does.
    with pytest.raises(harness.WineError, match="ended with 3"):
        wine.winspy("press", "1", "2")


STARTED = harness.WINSPY_STARTED + "42}\n"
NOT_STARTED = (1, "")  # Wine could not start winspy: a status, not a word of output


def winspy(command):
    return lambda wine: wine.winspy(command, "1", "2")


def reg_add(wine):
    return wine.reg("add", r"HKCU\Software\Wine", "/v", "Version", "/d", "win95", "/f")[0]


@pytest.mark.parametrize("run, runs, calls, result", [
    # A winspy run that never started is tried again, question or action alike.
    (winspy("list"), [NOT_STARTED, (0, STARTED + "[]")], 2, []),
    (winspy("click"), [NOT_STARTED, (0, STARTED + '{"target":7}')], 2, {"target": 7}),
    (winspy("click"), [NOT_STARTED, (1, "wine: could not load kernel32.dll\n"), (0, STARTED)], 3,
     None),
    # Three starts that all failed, and a run that started and then failed,
    # fail the call; the latter at once, since winspy may have acted.
    (winspy("press"), [NOT_STARTED] * 3, 3, harness.WineError),
    (winspy("press"), [(3, STARTED + "winspy: no such control\n")], 1, harness.WineError),
    # reg's add with /f ends the same however often it runs: a run that Wine
    # failed to start (a status, no output) is run again; one that ran and
    # failed is reported at once.
    (reg_add, [NOT_STARTED, (0, "")], 2, 0),
    (reg_add, [NOT_STARTED] * 3, 3, harness.WineError),
    (reg_add, [(1, "reg: Unable to find the specified registry key\n")], 1, harness.WineError),
    # Another action is never run twice.
    (lambda wine: wine.call(["wine", "x.exe"]), [NOT_STARTED, (0, "")], 1, harness.WineError),
])
def test_only_a_run_that_never_started_is_tried_again(wine, monkeypatch, run, runs, calls, result):
    seen = []

    def call_once(argv, *options):
        seen.append(argv)
        return runs[len(seen) - 1]

    monkeypatch.setattr(wine, "_call_once", call_once)
    monkeypatch.setattr(wine, "serve_winspy", False)  # each winspy command a run of its own
    monkeypatch.setattr(harness.time, "sleep", lambda seconds: None)
    if result is harness.WineError:
        with pytest.raises(harness.WineError):
            run(wine)
    else:
        assert run(wine) == result
    assert len(seen) == calls


class FakeExec:
    """Stands in for winspy exec: each start writes the text of the next of
    runs (status, text) to the file it is given as stdout and ends with its
    status."""

    def __init__(self, runs):
        self.runs = runs
        self.starts = 0

    def __call__(self, argv, stdout, **options):
        self.status, text = self.runs[self.starts]
        stdout.write(text.encode())
        stdout.flush()
        self.starts += 1
        return self

    def poll(self):
        return self.status

    def wait(self, timeout=None):
        return self.status


PID = (0, STARTED + '{"pid":42}\n')


def error(code):
    return (1, STARTED + '{"error":%d}\n' % code)


@pytest.mark.parametrize("runs, starts, started", [
    # The program ended during Wine's start-up of it: started again.
    ([error(harness.ERROR_INTERNAL_ERROR), PID], 2, True),
    ([error(harness.ERROR_INTERNAL_ERROR)] * 3, 3, False),
    # Wine could not start winspy.
    ([NOT_STARTED, PID], 2, True),
    # The program's own failure to start (no such file, not a program): at once.
    ([error(2), PID], 1, False),
    ([error(193), PID], 1, False),
])
def test_a_start_that_wine_itself_failed_is_tried_again(wine, monkeypatch, runs, starts, started):
    fake = FakeExec(runs)
    monkeypatch.setattr(wine, "serve_winspy", False)  # winspy exec, a Wine program per start
    monkeypatch.setattr(harness.subprocess, "Popen", fake)
    monkeypatch.setattr(harness.time, "sleep", lambda seconds: None)
    expect_start(wine, started)
    assert fake.starts == starts


def expect_start(wine, started):
    """Starts x.exe: a process of pid 42 when started, else a WineError."""
    if started:
        assert wine.start(None, command_line="x.exe").pid == 42
    else:
        with pytest.raises(harness.WineError):
            wine.start(None, command_line="x.exe")



@pytest.mark.parametrize("answers, asks, started", [
    ([(3, '{"error":%d}' % harness.ERROR_INTERNAL_ERROR), (0, '{"pid":42}')], 2, True),
    ([(3, '{"error":%d}' % harness.ERROR_INTERNAL_ERROR)] * 3, 3, False),
    ([(3, '{"error":2}'), (0, '{"pid":42}')], 1, False),
])
def test_a_start_through_the_server_is_tried_again_only_when_wine_failed_it(
        wine, monkeypatch, answers, asks, started):
    seen = []
    server = harness.WinspyServer(wine)
    monkeypatch.setattr(server, "ask", lambda args, timeout=0: seen.append(args) or answers[len(seen) - 1])
    monkeypatch.setattr(wine, "_winspy_server", server)
    monkeypatch.setattr(harness.time, "sleep", lambda seconds: None)
    expect_start(wine, started)
    assert seen == [["start", "x.exe"]] * asks


def test_a_program_started_through_the_server_reports_its_exit_code(wine, target):
    process, dialog = target
    assert isinstance(process, harness.ServedProcess) and process.running
    wine.close(dialog, system_command=True)
    assert process.wait() == 7
    assert process.wait() == 7 and not process.running
