#!/usr/bin/env bash
# The scan functions on 256^3 grids: displacement_field against warp_points, warp_volume against
# scipy.ndimage.affine_transform (order=1; the rounds of the two interleaved, each call in a process
# of its own after a first call), surface_points against one pass over the volume, then the peak
# memory (/usr/bin/time -v) of an Octave process that makes one call, beside the process that only
# holds the inputs. The parts of bench_scan.m; a few minutes in all.
# Usage (after building): bash bench/bench_scan.sh [build dir, default build] [rounds, default 3]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

octave() {
  octave-cli --no-gui --norc --quiet --no-window-system \
    --eval "addpath('$build/toolbox'); addpath('$here'); bench_scan($1, '$work'${2:+, $2})" \
    2> >(grep -v "ignoring const execution_exception& while preparing to exit" >&2)
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { grep -Eo '[0-9.]+ s$' | tr -d ' s'; }

echo "== machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== field"
octave "'field'"
echo "== surface"
octave "'surface'"
echo "== warp"
octave "'warp'" "'prepare'"
: > "$work/all.txt" ; : > "$work/one.txt" ; : > "$work/scipy.txt"
for ((r = 1; r <= rounds; r++)); do
  octave "'warp'" "'0'" | tee -a /dev/stderr | seconds >> "$work/all.txt"
  /usr/bin/python3 "$here/bench_scan_scipy.py" "$work" | tee -a /dev/stderr | seconds >> "$work/scipy.txt"
  octave "'warp'" "'1'" | tee -a /dev/stderr | seconds >> "$work/one.txt"
done 2>&1
all=$(median < "$work/all.txt"); one=$(median < "$work/one.txt"); scipy=$(median < "$work/scipy.txt")
echo "  medians: warp_volume $all s (every core), $one s (one thread); scipy $scipy s"
echo "  warp_volume / scipy: $(echo "$all / $scipy" | bc -l | cut -c1-5) (every core), $(echo "$one / $scipy" | bc -l | cut -c1-5) (one thread)"
octave "'compare'"

echo "== peak memory (one process each)"
peak() {
  local kb
  kb=$( { /usr/bin/time -v octave-cli --no-gui --norc --quiet --no-window-system \
            --eval "addpath('$build/toolbox'); addpath('$here'); bench_scan('memory', '$work', '$1')" > /dev/null; } 2>&1 |
        sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p')
  printf '  %-44s %8.1f MiB\n' "$2" "$(echo "$kb / 1024" | bc -l)"
}
peak floor-field "holding T (5000 centres)"
peak displacement_field "displacement_field, 256^3 (F: 384 MiB)"
peak floor-warp "holding the 256^3 single volume (64 MiB)"
peak warp_volume "warp_volume, affine (W: 64 MiB)"
peak warp_volume-nonrigid "warp_volume, nonrigid T of 5000 centres"
peak floor-surface "holding the 256^3 uint8 labels (16 MiB)"
peak surface_points "surface_points of label 1"
