#!/usr/bin/env bash
# Every test: install what is missing, build, and run the unit, Octave and interop suites and the
# check of the C++ layout; then the volume suites in a build with zlib alone; then the unit suites
# again under AddressSanitizer and UndefinedBehaviorSanitizer; then a short run of each fuzzing
# harness (clang, AddressSanitizer and UBSan) from its seeds. Every build stops at a warning in the
# project's own code.
set -euo pipefail
cd "$(dirname "$0")/.."

# The last line totals the tests of every ctest run below: "N passed, N failed". A run with failures
# does not stop the ones after it; the script then exits non-zero. ctest here is this function, which
# reads the summary line of each run ("... N tests failed out of M").
quor_passed=0
quor_failed=0
ctest() {
  local log status=0 summary
  log=$(mktemp)
  command ctest "$@" 2>&1 | tee "$log" || status=$?
  summary=$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  rm -f "$log"
  if [[ $summary =~ ^([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+)$ ]]; then
    quor_failed=$((quor_failed + BASH_REMATCH[1]))
    quor_passed=$((quor_passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  elif ((status != 0)); then
    echo "ctest $* ended with status $status and no summary: counted as one failed test"
    quor_failed=$((quor_failed + 1))
  fi
}
quor_summary() {
  local status=$?
  if ((status != 0)); then
    echo "test.sh stopped early (status $status): the total counts the runs before"
  fi
  echo "$quor_passed passed, $quor_failed failed"
  if ((status == 0 && quor_failed > 0)); then
    exit 1
  fi
}
trap quor_summary EXIT
bash scripts/deps.sh
bash scripts/build.sh -DQUOR_BUILD_TESTS=ON -DQUOR_BUILD_BENCH=ON -DQUOR_WARNINGS_AS_ERRORS=ON  # every suite: its tools are required
ctest --test-dir build --output-on-failure --parallel "$(nproc)"

# The C++ layout of .clang-format, counted as one test.
if bash scripts/check-format.sh; then
  quor_passed=$((quor_passed + 1))
else
  quor_failed=$((quor_failed + 1))
fi

# The volume suites again in a build with zlib alone, the path of machines without libdeflate.
cmake -S . -B build-zlib -DCMAKE_BUILD_TYPE=Release -DQUOR_WITH_LIBDEFLATE=OFF -DQUOR_BUILD_BENCH=OFF \
      -DQUOR_WARNINGS_AS_ERRORS=ON
cmake --build build-zlib --parallel "$(nproc)"
ctest --test-dir build-zlib --output-on-failure --parallel "$(nproc)" \
      -R '^(unit[.](gzblock|ionii|ioinr|volume_io_common)_test[.]|octave[.]test_(load|save)(Neuro|Block)Volume$)'

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_SANITIZE=ON -DQUOR_BUILD_BENCH=OFF \
      -DQUOR_WARNINGS_AS_ERRORS=ON
cmake --build build-sanitize --parallel "$(nproc)"
ctest --test-dir build-sanitize --output-on-failure --parallel "$(nproc)"

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_FUZZ=ON -DQUOR_WARNINGS_AS_ERRORS=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz --parallel "$(nproc)"
ctest --test-dir build-fuzz --output-on-failure --parallel "$(nproc)"
