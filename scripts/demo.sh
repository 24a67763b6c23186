#!/usr/bin/env bash
# The main job, for now: show that the stub is built and installed.
set -euo pipefail
dist=${1:-dist}
file "$dist/share/tolvex/tolvex-sfx.exe"
