#!/usr/bin/env bash
# Starts OvranoDemo under a virtual X server (Xvfb) and saves a PNG picture of its main dialog.
#   scripts/screenshot.sh OUTPUT.png [PROGRAM]
# PROGRAM defaults to build/bin/OvranoDemo. The program runs from a copy in a temporary folder, with a
# config.ini of sample credentials beside it and a per-user key folder of its own, so that neither the
# build tree's settings nor the user's are touched. Needs xvfb-run, xwininfo and ImageMagick's import.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 OUTPUT.png [PROGRAM]" >&2
    exit 2
fi
output=$(realpath -m "$1")
program=${2:-$here/build/bin/OvranoDemo}
if [ ! -x "$program" ]; then
    echo "screenshot: $program is not an executable; build it first" >&2
    exit 1
fi
for tool in xvfb-run xwininfo import; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/OvranoDemo"
# A plain app_key as an earlier version wrote it; the dialog shows it masked.
printf '[AppInfo]\r\napp_id=demo-app-id\r\napp_key=demo-app-key\r\n' >"$work/config.ini"

cat >"$work/capture.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
work=$1 output=$2
XDG_DATA_HOME="$work/data" LC_ALL=C.UTF-8 "$work/OvranoDemo" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=""
for _ in $(seq 1 100); do
    # The dialog is the mapped top-level window with the class "OvranoDemo" (Qt also makes hidden ones).
    window=$(xwininfo -root -tree | awk '/"OvranoDemo": \("OvranoDemo"/ { print $1; exit }')
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "screenshot: the main dialog did not appear" >&2
    exit 1
fi
sleep 1 # let the first paint land
import -window "$window" "$output"
INNER
chmod +x "$work/capture.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/capture.sh" "$work" "$output"
echo "screenshot: wrote $output"
