#!/usr/bin/env bash
# Configure and build: binaries land in build/bin/. Arguments name the targets to build (default:
# everything, tests included). It only builds: run.sh and test.sh run scripts/setup.sh first.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
launcher=()
# ccache, where present, serves a rebuild and a second clone of the same sources; paths are hashed
# relative to the clone, so clones in other folders share its entries.
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$here"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$here/build" -j"$(nproc)" "${targets[@]}"
