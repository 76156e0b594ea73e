#!/usr/bin/env bash
# Installs the Debian packages the toolbox needs to build, test and benchmark, when any is missing.
# As root it installs them; otherwise it prints the apt-get line to run and fails.
set -euo pipefail

packages=(
  g++ make cmake pkg-config zlib1g-dev libdeflate-dev pigz
  octave octave-dev gnuplot-nox fonts-freefont-otf
  libgtest-dev libbenchmark-dev
  python3-numpy python3-scipy python3-nibabel nifti-bin
  libnanoflann-dev
  clang libclang-rt-14-dev libfuzzer-14-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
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
