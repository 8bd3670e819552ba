#!/usr/bin/env bash
# Configure and build: binaries land in build/bin/. Arguments name the targets to build (default:
# everything, tests included). It only builds: run.sh and test.sh run scripts/setup.sh first.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$here/build" -j"$(nproc)" "${targets[@]}"
