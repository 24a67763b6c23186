#!/usr/bin/env python3
"""The ctest fixture around the Wine tests.

    fixture.py setup <state file>     make the prefix, Xvfb and wineserver
    fixture.py cleanup <state file>   stop them (wineserver -k, then Xvfb)

setup first ends what a state file left by an interrupted run still names.
The Wine environment, for the stub TOLVEX_WINE_STUB names, lives next to the
state file, in wine-env-<stub>/."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("setup", "cleanup"):
        sys.exit("usage: fixture.py setup|cleanup <state file>")
    state = Path(sys.argv[2])
    if state.exists():
        harness.Wine.load(state).teardown()
        state.unlink()
    if sys.argv[1] == "setup":
        wine = harness.Wine.create(state.parent / f"wine-env-{harness.KIND}")
        wine.save(state)
        print(f"Wine ready for {harness.STUBS[harness.KIND]['title']}: WINEPREFIX={wine.prefix} DISPLAY={wine.display} "
              f"Xvfb pid {wine.xvfb_pid}, wineserver pid {wine.wineserver_pid}")


if __name__ == "__main__":
    main()
