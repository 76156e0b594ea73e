#!/usr/bin/env bash
# loadBlockVolume and saveBlockVolume of the two 256 x 256 x 256 float volumes of bench_volumes.hpp
# (smooth, 75 % zeros) beside zlib alone inflating the same files and deflating the same 64 MiB of
# voxels, in one run:
#   1. build/bench/bench_inr: zlib alone, and the library paths the plug-ins run below the host;
#   2. bench_inr.m: the plug-ins themselves in Octave, on the files of step 1, with the host's own
#      cost of returning a 256^3 double array measured beside them, and the file sizes.
# Usage (after building): bash bench/bench_inr.sh [build dir, default build] [repetitions, default 7]
#   [another toolbox folder, whose loadBlockVolume is timed beside, in the same runs]
# zlib takes seconds to deflate each volume: expect several minutes in all.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
reps=${2:-7}
compare=${3:+$(cd "$3" && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

TMPDIR=$work "$build/bench/bench_inr" --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/library.json" --benchmark_out_format=json
echo
octave-cli --no-gui --norc --quiet --no-window-system \
  --eval "addpath('$build/toolbox'); addpath('$here'); bench_inr('$work', $reps, '$compare')" \
  2> >(grep -v "ignoring const execution_exception& while preparing to exit" >&2)
