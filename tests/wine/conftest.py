"""pytest set-up for the Wine tests: the session's Wine environment.

Under ctest the fixture tests have made it and TOLVEX_WINE_STATE names its
state file; a test file run by hand makes its own, private one and ends it
when the session ends."""
import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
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


@pytest.fixture
def workdir(tmp_path_factory, request):
    """A fresh host folder for one test, below the build directory (so the
    Wine programs and the people reading the artefacts both find it)."""
    base = harness.BUILD_DIR / "wine-work"
    base.mkdir(parents=True, exist_ok=True)
    folder = base / request.node.name.replace("[", "-").replace("]", "")
    if folder.exists():
        import shutil
        shutil.rmtree(folder)
    folder.mkdir()
    return folder
