#!/usr/bin/env bash
# Every test: install what is missing, build, and run the unit, Octave and interop suites.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
