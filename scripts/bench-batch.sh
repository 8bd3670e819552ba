#!/usr/bin/env bash
# Times ovrano-compare's batch forms against runs of the two-picture form, all against a real
# ovrano-faced on a free loopback port: 100 pictures (variants of the labelled photos, made at run time
# in a temporary folder) as --known/--unknown (50 x 50) and as every pair of them (4,950), and a sample
# of the 4,950 two-picture runs, extrapolated. Prints wall time and the detections the service made.
# Usage: scripts/bench-batch.sh PHOTOS [SAMPLE] (a folder of labelled photos, one folder a person; 200 single runs by default).
# Skips when the photos are absent. Runs at nice 10.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/lib.sh"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 PHOTOS [SAMPLE]" >&2
    exit 2
fi
photos=$1
sample=${2:-200}
if [ ! -d "$photos" ]; then
    echo "bench-batch: no folder of photos at $photos" >&2
    exit 2
fi
"$here/scripts/build.sh" bench_batch_pictures ovrano-compare ovrano-faced >/dev/null
bin="$here/build/bin"
work=$(mktemp -d)
faced_pid=""
cleanup() {
    [ -z "$faced_pid" ] || kill "$faced_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$bin/bench_batch_pictures" "$photos" "$work/pictures" 100

start_faced "$work/faced.log" $((20000 + RANDOM % 20000)) nice -n 10 "$bin/ovrano-faced" ||
    { echo "bench-batch: ovrano-faced did not start"; cat "$work/faced.log"; exit 1; }
export OVRANO_SERVICE_URL="http://127.0.0.1:$faced_port/" OVRANO_APP_ID=bench OVRANO_APP_KEY=bench
export XDG_DATA_HOME="$work/data"

detections() {
    curl -sf "${OVRANO_SERVICE_URL}metrics" |
        awk '/^ovrano_faced_requests_total\{endpoint="\/face\/Check\/checking"/ {n += $2} END {print n + 0}'
}
now() { date +%s.%N; }

# Prints "seconds detections" for the command given.
measure() {
    local before start end after
    before=$(detections)
    start=$(now)
    "$@" >"$work/out" 2>"$work/err" || true
    end=$(now)
    after=$(detections)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') $((after - before))"
}

pictures="$work/pictures"
read -r known_s known_d < <(measure nice -n 10 "$bin/ovrano-compare" --csv \
    --known "$pictures/known" --unknown "$pictures/unknown")
known_summary=$(head -1 "$work/err")
read -r pairs_s pairs_d < <(measure nice -n 10 "$bin/ovrano-compare" --csv --pairs "$pictures/pairs.csv")
pairs_summary=$(head -1 "$work/err")

total=$(wc -l <"$pictures/pairs.csv")
stride=$((total / sample))
awk -v s="$stride" -v n="$sample" 'NR % s == 1 && c < n {print; c++}' "$pictures/pairs.csv" >"$work/sample.csv"
single() {
    while IFS=, read -r a b; do
        nice -n 10 "$bin/ovrano-compare" "$a" "$b" >/dev/null 2>&1 || true
    done <"$work/sample.csv"
}
read -r single_s single_d < <(measure single)
single_total=$(awk -v s="$single_s" -v t="$total" -v n="$sample" 'BEGIN {print s * t / n}')

printf 'bench-batch: 100 pictures, ovrano-faced on 127.0.0.1, %s cores\n' "$(nproc)"
printf '  --known 50 / --unknown 50 (2,500 pairs):  %8.1f s  %5d detections\n' "$known_s" "$known_d"
printf '      %s\n' "$known_summary"
printf '  --pairs (%d pairs):                      %8.1f s  %5d detections\n' "$total" "$pairs_s" "$pairs_d"
printf '      %s\n' "$pairs_summary"
printf '  two-picture form, %d runs measured:       %8.1f s  %5d detections\n' "$sample" "$single_s" "$single_d"
printf '  two-picture form, %d runs extrapolated: %8.1f s  %5d detections\n' "$total" "$single_total" \
    "$((single_d * total / sample))"
printf '  --pairs against the single runs: 1/%.0f of the wall time\n' "$(awk -v a="$single_total" -v b="$pairs_s" 'BEGIN {print a / b}')"
