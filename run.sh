#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the local reference face service, and runs
# the desktop program against it; without a display, compares sample photos on the command line.
# The service stops when the program ends.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" OvranoDemo ovrano-compare ovrano-faced
bin="$here/build/bin"

service_pid=""
stop_service() {
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
}
trap stop_service EXIT

# The first free port from 8470 on; a service that dies at once (port taken) makes way for the next.
started=""
for port in $(seq 8470 8479); do
    "$bin/ovrano-faced" --listen "127.0.0.1:$port" 2>"$here/build/ovrano-faced.log" &
    service_pid=$!
    for _ in $(seq 1 100); do
        if curl -fsS "http://127.0.0.1:$port/health" >/dev/null 2>&1; then
            started=$port
            break 2
        fi
        kill -0 "$service_pid" 2>/dev/null || break
        sleep 0.1
    done
    stop_service
    service_pid=""
done
if [ -z "$started" ]; then
    echo "run: the face service did not start; see build/ovrano-faced.log" >&2
    exit 1
fi
export OVRANO_SERVICE_URL="http://127.0.0.1:$started/"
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
