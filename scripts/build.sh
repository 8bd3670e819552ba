#!/usr/bin/env bash
# Set-up, configure and build: binaries land in build/bin/. Arguments name the targets to build
# (default: everything, tests included).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$here/build" -j"$(nproc)" "${targets[@]}"
