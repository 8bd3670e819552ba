#!/usr/bin/env bash
# Starts OvranoDemo under a virtual X server (Xvfb) with a window manager (openbox), compares the demo
# pictures against a local ovrano-faced, and saves a PNG picture of the main dialog with its picture
# area filled.
#   scripts/screenshot.sh OUTPUT.png [SCALE]
# SCALE is Qt's scale factor (QT_SCALE_FACTOR), 1 by default; OVRANO_SCREENSHOT_LOCALE is the program's
# locale (C.UTF-8, so Chinese, by default; en_US.UTF-8 for English) and OVRANO_SCREENSHOT_SCREEN the
# virtual screen's size (2400x1400 by default). The program runs from a copy in a temporary
# folder, with a config.ini of sample credentials beside it and per-user folders of its own, so that
# neither the build tree's settings nor the user's are touched. Needs the built OvranoDemo and
# ovrano-faced, the weights (scripts/fetch-model.sh), xvfb-run, openbox, xdotool, xwininfo and
# ImageMagick (scripts/setup.sh installs them all).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 OUTPUT.png [SCALE]" >&2
    exit 2
fi
output=$(realpath -m "$1")
scale=${2:-1}
for program in OvranoDemo ovrano-faced; do
    if [ ! -x "$here/build/bin/$program" ]; then
        echo "screenshot: build/bin/$program is missing; build it first" >&2
        exit 1
    fi
done
for tool in xvfb-run openbox xdotool xwininfo import convert; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/build/bin/OvranoDemo" "$work/OvranoDemo"
# A plain app_key as an earlier version wrote it; the dialog shows it masked.
printf '[AppInfo]\r\napp_id=demo-app-id\r\napp_key=demo-app-key\r\n' >"$work/config.ini"
"$here/scripts/demo-pictures.sh" "$work/pictures" >/dev/null

cat >"$work/capture.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
here=$1 work=$2 output=$3 scale=$4 locale=$5
source "$here/scripts/lib.sh"
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
start_faced "$work/faced.log" 8470 "$here/build/bin/ovrano-faced" ||
    { echo "screenshot: the face service did not start" >&2; exit 1; }
pids+=("$faced_pid")
OVRANO_SERVICE_URL="http://127.0.0.1:$faced_port/" QT_SCALE_FACTOR=$scale XDG_DATA_HOME="$work/data" \
    XDG_CONFIG_HOME="$work/config" LC_ALL=$locale "$work/OvranoDemo" >/dev/null 2>&1 &
pids+=($!)
window=""
for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name '^OvranoDemo$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "screenshot: the main dialog did not appear" >&2
    exit 1
fi
sleep 1
# app_id has the focus; the two path fields follow it after app_key, then the compare button.
xdotool windowactivate --sync "$window" key --clearmodifiers Tab Tab
xdotool type --delay 5 "$work/pictures/same-a.jpg"
xdotool key Tab
xdotool type --delay 5 "$work/pictures/same-b.jpg"
xdotool key Tab Return
# The result comes in a message box; once it is closed, the dialog shows the pictures and the result.
for _ in $(seq 1 300); do
    box=$(xdotool search --onlyvisible --name '^OvranoDemo$' 2>/dev/null | grep -v "^$window\$" | head -n 1 || true)
    [ -n "$box" ] && break
    sleep 0.1
done
sleep 0.5
[ -n "$box" ] && xdotool windowactivate --sync "$box" key Return
sleep 1.5
# The window with its frame, as the window manager draws it.
frame=$(xwininfo -id "$window" -children | awk '/Parent window id/ { print $4 }')
import -window "$frame" "$output"
INNER
chmod +x "$work/capture.sh"
xvfb-run -a -s "-screen 0 ${OVRANO_SCREENSHOT_SCREEN:-2400x1400}x24" "$work/capture.sh" "$here" "$work" "$output" \
    "$scale" "${OVRANO_SCREENSHOT_LOCALE:-C.UTF-8}"
echo "screenshot: wrote $output"
