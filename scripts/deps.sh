#!/usr/bin/env bash
# Installs the Debian packages the toolbox needs to build, test and benchmark, when any is missing.
# As root it installs them; otherwise it prints the apt-get line to run and fails.
# `deps.sh platforms` installs instead what the platform check (scripts/test-platforms.sh) needs:
# the cross compilers, 32-bit libraries and wine, which take i386 as a second architecture.
set -euo pipefail

packages=(
  g++ make cmake pkg-config zlib1g-dev libdeflate-dev pigz
  octave octave-dev gnuplot-nox fonts-freefont-otf
  libgtest-dev libbenchmark-dev
  python3-numpy python3-scipy python3-nibabel nifti-bin
  libnanoflann-dev
  clang libclang-rt-14-dev libfuzzer-14-dev clang-format
)

if [[ ${1:-} == platforms ]]; then
  packages=(
    gcc-multilib g++-multilib zlib1g-dev:i386 libdeflate-dev:i386
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
    wine64 wine32:i386 googletest
  )
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    if [[ $(id -u) -ne 0 ]]; then
      echo "The platform check needs i386 packages. Run, then this command again:" >&2
      echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
      exit 1
    fi
    dpkg --add-architecture i386
  fi
fi

missing=()
for p in "${packages[@]}"; do
  # One line per architecture installed (zlib1g-dev and zlib1g-dev:i386 side by side).
  status=$(dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null || true)
  grep -qx 'install ok installed' <<< "$status" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "These Debian packages are missing. Install them, then run this command again:" >&2
  echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
