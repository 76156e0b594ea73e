#!/usr/bin/env bash
# Every test: install what is missing, build, and run the unit, Octave and interop suites; then the
# volume suites in a build with zlib alone; then the unit suites again under AddressSanitizer and
# UndefinedBehaviorSanitizer; then a short run of each fuzzing harness (clang, AddressSanitizer and
# UBSan) from its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$(nproc)"

# The volume suites again in a build with zlib alone, the path of machines without libdeflate.
cmake -S . -B build-zlib -DCMAKE_BUILD_TYPE=Release -DQUOR_WITH_LIBDEFLATE=OFF -DQUOR_BUILD_BENCH=OFF
cmake --build build-zlib --parallel "$(nproc)" --target gzblock_test ionii_test ioinr_test \
      loadNeuroVolume saveNeuroVolume loadBlockVolume saveBlockVolume
ctest --test-dir build-zlib --output-on-failure --parallel "$(nproc)" \
      -R '^(unit[.](gzblock|ionii|ioinr)_test[.]|octave[.]test_(load|save)(Neuro|Block)Volume$)'

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_SANITIZE=ON -DQUOR_BUILD_BENCH=OFF
cmake --build build-sanitize --parallel "$(nproc)"
ctest --test-dir build-sanitize --output-on-failure --parallel "$(nproc)"

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz --parallel "$(nproc)"
ctest --test-dir build-fuzz --output-on-failure --parallel "$(nproc)"
