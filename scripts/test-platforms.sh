#!/usr/bin/env bash
# Every platform the plug-ins are made for that this Debian machine can build and run, each in its
# own folder under build-platforms/:
#   linux-i686, mingw-x86_64, mingw-i686   the cores and every unit test CMake defines, as 32-bit
#                                          Linux (gcc-multilib) and as 64- and 32-bit Windows
#                                          (mingw-w64, run under wine)
#   matlab-<compiler>-<api>, matlab-...    the gateways in the MATLAB configuration against the
#                                          stand-in of the MEX API (tests/matlab), with g++ and clang,
#                                          the 32- and 64-bit array API, as 32-bit Linux and as 64-
#                                          and 32-bit Windows; each runs the table of calls through
#                                          the stand-in host and compares it with Octave's
# Every build stops at a compiler warning. Tests that cannot run on a platform skip themselves there
# and are listed by name. Ends with one line: "N passed, N failed, N skipped".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/deps.sh platforms

out=$PWD/build-platforms
jobs=${QUOR_JOBS:-$(nproc)}  # QUOR_JOBS: fewer, on a machine shared with others
export WINEPREFIX=$out/wine WINEDEBUG=-all
passed=0 failed=0 skipped=0
problems=()

quor_summary() {
  local status=$?
  if ((status != 0)); then
    echo "test-platforms.sh stopped early (status $status): the total counts the runs before"
    failed=$((failed + 1))
  fi
  [[ -d $WINEPREFIX ]] && /usr/lib/wine/wineserver -k 2>/dev/null || true
  for p in "${problems[@]}"; do echo "  $p"; done
  echo "$passed passed, $failed failed, $skipped skipped"
  if ((failed > 0)); then
    exit 1
  fi
}
trap quor_summary EXIT

# compile <name> <configure arguments...>: configures and builds build-platforms/<name>; a build that
# fails counts as one failed test.
compile() {
  local name=$1 dir=$out/$1
  shift
  echo "== $name"
  if cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQUOR_WARNINGS_AS_ERRORS=ON -DQUOR_BUILD_BENCH=OFF "$@" \
       > "$dir.configure.log" 2>&1 && cmake --build "$dir" --parallel "$jobs" > "$dir.build.log" 2>&1; then
    return 0
  fi
  tail -n 40 "$dir.configure.log" "$dir.build.log" 2>/dev/null || true
  problems+=("$name: the build failed (see $dir.build.log)")
  failed=$((failed + 1))
  return 1
}

# build <name> <configure arguments...>: compile, then run the build's tests and add them up.
build() {
  local name=$1 dir=$out/$1 log
  compile "$@" || return 0
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 900 2>&1 | tee "$log" |
    grep -E 'tests passed|\*\*\*|Skipped\)|Failed\)' || true
  local summary total bad none
  summary=$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ $summary =~ ^([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+)$ ]]; then
    bad=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    none=$(grep -cE '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$log" || true)
    passed=$((passed + total - bad - none)) failed=$((failed + bad)) skipped=$((skipped + none))
    while read -r line; do problems+=("$name skipped: $line"); done < <(grep -E '\(Skipped\)$' "$log" | sed -E 's/^[[:space:]]*[0-9]+ - //')
    ((bad == 0)) || problems+=("$name: $bad failed")
  else
    problems+=("$name: ctest ran no test")
    failed=$((failed + 1))
  fi
  rm -f "$log"
}

mkdir -p "$out"
tests=(-DQUOR_HOST=None -DQUOR_BUILD_TESTS=ON -DQUOR_GTEST_SOURCE_DIR=/usr/src/googletest)
build linux-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-i686.cmake "${tests[@]}"
# The test lists of the Windows builds are read by running them under wine, in a prefix of our own.
/usr/lib/wine/wine64 wineboot -i > /dev/null 2>&1
build mingw-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake "${tests[@]}"
build mingw-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake "${tests[@]}"

# The MATLAB configuration, checked against the plug-ins of an Octave build.
compile octave -DQUOR_BUILD_TESTS=OFF || true
matlab=(-DQUOR_HOST=MATLAB -DQUOR_MATLAB_STANDIN=ON -DQUOR_BUILD_TESTS=OFF -DQUOR_STANDIN_REFERENCE=$out/octave/toolbox)
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
for api in 32 64; do
  build matlab-gcc-$api "${matlab[@]}" -DQUOR_MATLAB_API=$api
  build matlab-clang-$api "${matlab[@]}" "${clang[@]}" -DQUOR_MATLAB_API=$api
done
build matlab-linux32-32 "${matlab[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-i686.cmake -DQUOR_MATLAB_API=32
build matlab-mingw-x86_64 "${matlab[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake
# 32-bit Windows unwinds with tables that each copy of libgcc keeps for its own module: an error the
# stand-in raises in its DLL crosses into the plug-in's and the host's only when they share one
# libgcc and libstdc++, the DLLs of mingw-w64, which wine then finds on WINEPATH.
runtime=$(dirname "$(i686-w64-mingw32-gcc-posix -print-libgcc-file-name)")
export WINEPATH="Z:${runtime//\//\\};Z:\\usr\\i686-w64-mingw32\\lib"
build matlab-mingw-i686 "${matlab[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake \
      -DCMAKE_EXE_LINKER_FLAGS= -DCMAKE_SHARED_LINKER_FLAGS= -DCMAKE_MODULE_LINKER_FLAGS=
unset WINEPATH
