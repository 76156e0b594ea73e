#!/usr/bin/env bash
# Configures and builds the toolbox into build/ (the plug-ins and M-files land in build/toolbox).
# Arguments are added to the configure command.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build --parallel "$(nproc)"
