#!/usr/bin/env bash
# The manual pages are written from the programs' --help texts: checks that each program's --help and
# its page's OPTIONS section name the same options, so that neither drifts from the other.
#   packaging/check-help.sh BIN_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=${1:?usage: check-help.sh BIN_DIR}
status=0
for page in OvranoDemo.1 ovrano-compare.1 ovrano-faced.8; do
    program=${page%.*}
    from_help=$("$bin/$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
    from_page=$(sed -n '/^# OPTIONS/,/^# /p' "$here/man/$page.scd" | grep '^\*--' |
        grep -o -- '--[a-z][a-z-]*' | sort -u)
    if [ "$from_help" != "$from_page" ]; then
        echo "check-help: $program --help and $page.scd name different options:" >&2
        diff <(echo "$from_help") <(echo "$from_page") | sed -n 's/^</  only in --help:/p; s/^>/  only in the page:/p' >&2
        status=1
    fi
done
[ "$status" -ne 0 ] || echo "check-help: the manual pages name the options of --help"
exit "$status"
