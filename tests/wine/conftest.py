"""pytest set-up for the Wine tests: the session's Wine environment.

Under ctest the fixture tests have made it and TOLVEX_WINE_STATE names its
state file; a test file run by hand makes its own, private one and ends it
when the session ends."""
import os
import shutil
import signal
import sys
from pathlib import Path

import pytest

# This folder, and tests/support for the archive maker the unit tests share.
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402


@pytest.fixture(scope="session")
def wine():
    state = os.environ.get("TOLVEX_WINE_STATE")
    if state and Path(state).exists():
        yield harness.Wine.load(state)
        return
    own = harness.Wine.create(harness.BUILD_DIR / f"wine-own-{os.getpid()}")
    try:
        yield own
    finally:
        own.teardown()
        shutil.rmtree(own.directory, ignore_errors=True)


# In the 32-bit lane (tests/wine/guest), where every Wine program takes about
# ten times as long to start, a case marked not_in_lane("why") is left to the
# runs on the 64-bit twin and on machines that run 32-bit programs themselves.
def pytest_configure(config):
    config.addinivalue_line("markers", "not_in_lane(reason): too slow for the emulated 32-bit lane")


def pytest_collection_modifyitems(config, items):
    if not os.environ.get("TOLVEX_LANE"):
        return
    for item in items:
        marker = item.get_closest_marker("not_in_lane")
        if marker:
            reason = marker.args[0] if marker.args else "too slow"
            item.add_marker(pytest.mark.skip(reason=f"left out of the 32-bit lane: {reason}"))


# A case still running after this long is hung, not slow: every wait in it has
# a limit of its own well below this, so only a wait without one gets here.
CASE_LIMIT = 900


class CaseHung(Exception):
    pass


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_call(item):
    """Ends a case that hangs, so that the file's other cases still run and
    its programs are ended by the case's own clean-up."""
    def hung(signum, frame):
        raise CaseHung(f"{item.name} still runs after {CASE_LIMIT} s")

    previous = signal.signal(signal.SIGALRM, hung)
    signal.alarm(CASE_LIMIT)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, f"report_{report.when}", report)


@pytest.fixture(autouse=True)
def screenshot_on_failure(request):
    """A failed test leaves a picture of the screen in wine-artefacts/."""
    yield
    report = getattr(request.node, "report_call", None)
    if report is not None and report.failed and "wine" in request.fixturenames:
        try:
            wine = request.getfixturevalue("wine")
            path = wine.screenshot("failed-" + _safe_name(request.node.name))
            print(f"screenshot of the failure: {path}")
        except Exception as error:  # a missing picture must not hide the failure
            print(f"no screenshot: {error}")


def _safe_name(name):
    return "".join(c if c.isalnum() or c in "-_." else "-" for c in name)


@pytest.fixture
def workdir(request):
    """A fresh host folder for one test, below the build directory (so the
    Wine programs and the people reading the artefacts both find it)."""
    base = harness.BUILD_DIR / "wine-work" / harness.KIND
    base.mkdir(parents=True, exist_ok=True)
    folder = base / _safe_name(request.node.name)
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir()
    return folder
