#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the local reference face service, and runs
# the desktop program against it; without a display, compares sample photos on the command line.
# The service stops when the program ends.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/scripts/lib.sh"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" OvranoDemo ovrano-compare ovrano-faced
bin="$here/build/bin"

faced_pid=""
stop_service() {
    if [ -n "$faced_pid" ]; then
        kill "$faced_pid" 2>/dev/null || true
        wait "$faced_pid" 2>/dev/null || true
    fi
}
trap stop_service EXIT

if ! start_faced "$here/build/ovrano-faced.log" 8470 "$bin/ovrano-faced"; then
    echo "run: the face service did not start; see build/ovrano-faced.log" >&2
    exit 1
fi
export OVRANO_SERVICE_URL="http://127.0.0.1:$faced_port/"
echo "run: face service on $OVRANO_SERVICE_URL"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "run: starting OvranoDemo; the local service takes any non-empty app_id and app_key"
    "$bin/OvranoDemo"
else
    echo "run: no display; comparing sample photos with ovrano-compare"
    demo="$here/build/demo"
    "$here/scripts/demo-pictures.sh" "$demo"
    export OVRANO_APP_ID=demo OVRANO_APP_KEY=demo
    echo "Two photos of one person ($(basename "$demo/same-a.jpg"), $(basename "$demo/same-b.jpg")):"
    "$bin/ovrano-compare" "$demo/same-a.jpg" "$demo/same-b.jpg"
    echo "Photos of two people ($(basename "$demo/same-a.jpg"), $(basename "$demo/other.jpg")):"
    "$bin/ovrano-compare" "$demo/same-a.jpg" "$demo/other.jpg"
fi
