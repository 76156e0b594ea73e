#!/usr/bin/env bash
# Builds the fuzzing harnesses (clang, AddressSanitizer, UBSan) in build-fuzz/ and runs one of them.
#
#   bash fuzz/run.sh <name> [seconds] [jobs]     e.g.  bash fuzz/run.sh nifti 600 4
#
# The harness starts from its committed seeds (fuzz/corpus/<name>/) and the inputs earlier runs found
# (build-fuzz/fuzz/<name>/corpus/); crashing inputs land in build-fuzz/fuzz/<name>/artifacts/. Copy
# one into fuzz/corpus/<name>/ once it is mended, so that every build replays it. With jobs > 1 the
# run forks that many workers (-fork).
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: fuzz/run.sh <name> [seconds] [jobs]}
seconds=${2:-600}
jobs=${3:-1}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target "${name}_fuzz"
work=build-fuzz/fuzz/$name
args=(-max_total_time="$seconds" -max_len="$(cat "$work/max_len")" -rss_limit_mb=2048 -timeout=20
      -print_final_stats=1 -artifact_prefix="$work/artifacts/")
if [[ $jobs -gt 1 ]]; then
  args+=(-fork="$jobs")
fi
export TMPDIR=$work/tmp  # the harness's scratch files; a crashing run leaves them behind
exec "$work/../${name}_fuzz" "${args[@]}" "$work/corpus" "fuzz/corpus/$name"
