#!/usr/bin/env bash
# Builds the Debian packages ovrano-demo, ovrano-faced and ovrano-faced-models (the weights) into dist/,
# and runs lintian on them.
# The packages are built (dpkg-buildpackage -us -uc -b) from a copy of the tracked source files and the
# pinned weights in build-pkg/, so that the tree stays clean and the outputs that dpkg-buildpackage
# writes beside the source stay inside the work tree. The package build itself never fetches: the
# weights are fetched here, before it, by scripts/setup.sh (scripts/fetch-model.sh, sha256-pinned).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh"

version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
work="$here/build-pkg"
src="$work/ovrano-demo-$version"
rm -rf "$work"
mkdir -p "$src/.cache/face-api/model" "$here/dist"
(cd "$here" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    cpio --null --quiet -pdm "$src")
cp "$here"/.cache/face-api/model/* "$src/.cache/face-api/model/"
cp "$here/.cache/face-api/LICENSE" "$src/.cache/face-api/"
# The packaged service carries the optional models too: set-up only warns when it could not fetch one,
# the package stops here.
if ! "$here/scripts/fetch-model.sh" --check-optional; then
    echo "package: an optional model in .cache is missing or not the pinned one" >&2
    exit 1
fi
mkdir -p "$src/.cache/human-models"
cp "$here"/.cache/human-models/blazeface.json "$here"/.cache/human-models/blazeface.bin \
    "$here/.cache/human-models/LICENSE" "$src/.cache/human-models/"
mkdir -p "$src/.cache/faceplugin"
cp "$here/.cache/faceplugin/fr_feature.onnx" "$here/.cache/faceplugin/LICENSE" "$src/.cache/faceplugin/"

# A stable build folder lets ccache (where present) serve a rebuild.
if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here} CCACHE_NOHASHDIR=true
fi
export DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}"
(cd "$src" && dpkg-buildpackage -us -uc -b)

rm -f "$here"/dist/ovrano-*.deb "$here"/dist/ovrano-demo_*.changes "$here"/dist/ovrano-demo_*.buildinfo
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$here/dist/"
echo "package: lintian"
lintian --display-info --fail-on error "$here"/dist/ovrano-demo_"${version}"_*.changes
ls -l "$here"/dist/*.deb
