#!/usr/bin/env bash
# The main job: install what is missing, build the toolbox and run the examples in Octave.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
root=$PWD
cd examples
# Octave 7.3 prints "error: ignoring const execution_exception& while preparing to exit" at exit once
# any MEX file was loaded, even an empty one; that line says nothing about the run, so it is dropped.
octave-cli --no-gui --norc --quiet --no-window-system \
  --eval "addpath('$root/build/toolbox'); run_examples('$root/build/figures')" \
  2> >(grep -v "ignoring const execution_exception& while preparing to exit" >&2)
