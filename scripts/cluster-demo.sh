#!/usr/bin/env bash
# Two ovrano-faced replicas that keep their faces in one Redis, behind a round-robin HAProxy front, all
# on free loopback ports. Compares the demo pictures through the front, then makes a face id on one
# replica and compares it on the other. Stops everything it started, however it ends.
# The replicas trust the front (--trusted-proxy 127.0.0.1), so that they throttle and count each client
# by the address the front saw rather than the front's own.
# Usage: scripts/cluster-demo.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/lib.sh"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" ovrano-faced ovrano-compare
haproxy=$(command -v haproxy || echo /usr/sbin/haproxy)
bin="$here/build/bin"

work=$(mktemp -d)
pids=()
stop_all() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop_all EXIT

# A port on which nothing answers now, and not handed out before by this script.
used=" "
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 30000))
        if [[ $used != *" $port "* ]] && port_is_free "$port"; then
            used+="$port "
            echo "$port"
            return
        fi
    done
}

# Waits until the command succeeds (up to 20 s); names what did not start otherwise.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 1 200); do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    echo "cluster-demo: $what did not start; its log:" >&2
    cat "$work/$what.log" >&2 || true
    exit 1
}

# Redis with a password of this run, no persistence, and a memory bound that evicts the faces nearest
# their expiry first. The password lives in files of mode 0600 and in the environment, never in
# arguments.
umask 077
redis_port=$(free_port)
password=$(openssl rand -hex 16)
cat >"$work/redis.conf" <<CONF
bind 127.0.0.1
port $redis_port
dir $work
daemonize no
logfile $work/redis.log
save ""
appendonly no
maxmemory 64mb
maxmemory-policy volatile-ttl
requirepass $password
CONF
redis-server "$work/redis.conf" &
pids+=($!)
export REDISCLI_AUTH=$password
wait_for redis redis-cli -p "$redis_port" ping
echo "cluster-demo: redis on 127.0.0.1:$redis_port"

export OVRANO_FACED_STORE="redis://:$password@127.0.0.1:$redis_port/0"
replica_ports=()
for name in replica1 replica2; do
    if ! start_faced "$work/$name.log" "$(free_port)" "$bin/ovrano-faced" --engines 1 --trusted-proxy 127.0.0.1; then
        echo "cluster-demo: $name did not start; its log:" >&2
        cat "$work/$name.log" >&2
        exit 1
    fi
    pids+=("$faced_pid")
    replica_ports+=("$faced_port")
    echo "cluster-demo: $name on 127.0.0.1:$faced_port"
done
unset OVRANO_FACED_STORE

front_port=$(free_port)
export OVRANO_FRONT="127.0.0.1:$front_port" OVRANO_REPLICA1="127.0.0.1:${replica_ports[0]}" \
    OVRANO_REPLICA2="127.0.0.1:${replica_ports[1]}"
"$haproxy" -f "$here/scripts/haproxy-front.cfg" -db >"$work/haproxy.log" 2>&1 &
pids+=($!)
wait_for haproxy curl -fsS "http://127.0.0.1:$front_port/health"
echo "cluster-demo: round-robin front on 127.0.0.1:$front_port"

demo="$here/build/demo"
"$here/scripts/demo-pictures.sh" "$demo"

echo
echo "Through the front (each request may go to either replica):"
export OVRANO_SERVICE_URL="http://127.0.0.1:$front_port/" OVRANO_APP_ID=demo OVRANO_APP_KEY=demo
echo "Two photos of one person (same-a.jpg, same-b.jpg):"
"$bin/ovrano-compare" --json "$demo/same-a.jpg" "$demo/same-b.jpg"
echo "Photos of two people (same-a.jpg, other.jpg):"
"$bin/ovrano-compare" --json "$demo/same-a.jpg" "$demo/other.jpg"

# The detection form as the desktop program sends it: Base64, form-encoded.
detect() {
    local port=$1 picture=$2
    {
        printf 'app_id=demo&app_key=demo&img='
        base64 -w0 "$picture" | sed -e 's/+/%2B/g' -e 's|/|%2F|g' -e 's/=/%3D/g'
    } >"$work/form"
    curl -fsS --data-binary @"$work/form" -H 'Content-Type: application/x-www-form-urlencoded' \
        "http://127.0.0.1:$port/face/Check/checking" | sed -n 's/.*"face_id":"\([0-9a-f]*\)".*/\1/p'
}

echo
id1=$(detect "${replica_ports[0]}" "$demo/same-a.jpg")
id2=$(detect "${replica_ports[0]}" "$demo/same-b.jpg")
if [ -z "$id1" ] || [ -z "$id2" ]; then
    echo "cluster-demo: replica1 found no face in the demo pictures" >&2
    exit 1
fi
echo "Face ids made on replica1: $id1 $id2"
echo "Compared on replica2:"
curl -fsS "http://127.0.0.1:${replica_ports[1]}/face/Match/match_compare?app_id=demo&app_key=demo&face_id1=$id1&face_id2=$id2"
echo
echo
echo "Requests each replica answered:"
for i in 0 1; do
    echo "  replica$((i + 1)):"
    curl -fsS "http://127.0.0.1:${replica_ports[$i]}/metrics" | grep '^ovrano_faced_requests_total' | sed 's/^/    /'
done
echo "Faces in Redis: $(redis-cli -p "$redis_port" --scan --pattern 'ovrano:face:*' | wc -l)"
echo "cluster-demo: done; stopping redis, both replicas and the front"
