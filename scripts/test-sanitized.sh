#!/usr/bin/env bash
# Builds everything with clang under AddressSanitizer (leak checking on) and UndefinedBehaviorSanitizer
# (stopping at its first report), the fuzz targets included, into build-asan/, and runs every test
# there, the replay of the fuzz regression inputs included. Arguments go to ctest.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$here/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOVRANO_SANITIZE=ON -DOVRANO_FUZZ=ON >/dev/null
# The options hold for the build too: it runs each test program once to list its tests, and a
# program's known outside leak (libx265's, in the tests' HEIC pictures) must not fail that listing.
source "$here/scripts/sanitizer-options.sh"
cmake --build "$here/build-asan" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$here/build-asan" --output-on-failure -j"$(nproc)" "$@"
