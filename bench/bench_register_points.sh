#!/usr/bin/env bash
# register_points in Octave against the E-step alone, against the numpy way of the Python CPD
# libraries (the full M-by-N posterior every iteration), at scale, auto against direct, and
# nonrigid with a low-rank kernel: the parts of bench_register_points.m, each in an Octave of its
# own.
# Usage (after building): bash bench/bench_register_points.sh [build dir, default build] [parts...]
# The parts are overhead, numpy, targets, nonrigid, threads, starts, accelerate, agreement and
# lowrank (all by default). "overhead" and "agreement" run the exact engine on 1e4 and 2e4 points,
# "targets" and "nonrigid" registrations of 1e5: expect most of an hour in all.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
parts=("$@")
[[ ${#parts[@]} -gt 0 ]] || parts=(overhead numpy targets nonrigid threads starts accelerate agreement lowrank)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for part in "${parts[@]}"; do
  echo "== $part"
  octave-cli --no-gui --norc --quiet --no-window-system \
    --eval "addpath('$build/toolbox'); addpath('$here'); addpath('$here/../tests/octave'); bench_register_points('$part', '$work')" \
    2> >(grep -v "ignoring const execution_exception& while preparing to exit" >&2)
done
