#!/usr/bin/env bash
# Installs the build tree into a temporary prefix (/usr) and checks that every path that the Debian
# packages take (debian/*.install) is there, and every weights file that set-up fetched, so that a
# changed install rule shows before a package build does.
#   packaging/check-install.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: check-install.sh BUILD_DIR}
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
missing=0
for list in "$here"/debian/*.install; do
    while read -r path _; do
        [ -z "$path" ] || [ -e "$dest/$path" ] || { echo "check-install: $path is not installed" >&2; missing=1; }
    done <"$list"
done
# Every weights file that set-up fetched is loaded by the service, so each must be installed beside it.
models=$(sed -n 's/^OVRANO_MODEL_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
for file in "$models"/model/*; do
    [ -e "$file" ] || continue
    name=$(basename "$file")
    [ -e "$dest/usr/share/ovrano-faced/model/$name" ] || { echo "check-install: model/$name is not installed" >&2; missing=1; }
done
faceplugin=$(sed -n 's/^OVRANO_FACEPLUGIN_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ -e "$faceplugin/fr_feature.onnx" ] && [ ! -e "$dest/usr/share/ovrano-faced/faceplugin/fr_feature.onnx" ]; then
    echo "check-install: faceplugin/fr_feature.onnx is not installed" >&2
    missing=1
fi
[ "$missing" -eq 0 ] && echo "check-install: every packaged path is installed"
exit "$missing"
