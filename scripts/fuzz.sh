#!/usr/bin/env bash
# Runs every fuzz target (or those named) for SECONDS each, one after the other, on the build that
# scripts/test-sanitized.sh makes in build-asan/. Each target's corpus grows in
# build-asan/fuzz-corpus/<target>, seeded by fuzz/make-seeds.sh; an input that makes a target fail is
# written to build-asan/fuzz-crashes/ and the script fails after the last target. Prints the
# executions of each target.
# Usage: scripts/fuzz.sh SECONDS [TARGET...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
build=$here/build-asan
bin=$build/fuzz/bin
if [ $# -eq 0 ]; then
    set -- picture payload image_size ini protected_key reply_walk workflow http_reply form_fields credentials_file requests pair_list request_head
fi
for target in "$@"; do
    [ -x "$bin/${target}_fuzzer" ] || { echo "fuzz: $bin/${target}_fuzzer is missing; run scripts/test-sanitized.sh" >&2; exit 1; }
done
source "$here/scripts/sanitizer-options.sh"
seeds=$build/fuzz-seeds
rm -rf "$seeds"
"$here/fuzz/make-seeds.sh" "$seeds"
mkdir -p "$build/fuzz-crashes"

failed=()
for target in "$@"; do
    corpus=$build/fuzz-corpus/$target
    mkdir -p "$corpus"
    regressions=()
    [ -d "$here/fuzz/regressions/$target" ] && regressions=("$here/fuzz/regressions/$target")
    log=$build/fuzz-crashes/$target.log
    # New inputs go to the first folder; the seeds and the regression inputs are read too. No input
    # of a few kilobytes has a reason to ask for more than 256 MB at once.
    if "$bin/${target}_fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -malloc_limit_mb=256 \
        -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$target-" \
        "$corpus" "$seeds/$target" "${regressions[@]}" >"$log" 2>&1; then
        status=ok
    else
        status=FAILED
        failed+=("$target")
        # The reason goes where the run's own output is kept (CI keeps only that).
        tail -n 60 "$log" >&2
    fi
    runs=$(awk '/stat::number_of_executed_units/ { n = $2 } END { print n }' "$log")
    printf 'fuzz: %-18s %s  %s executions in %s s, corpus %s inputs\n' "$target" "$status" "${runs:-?}" \
        "$seconds" "$(find "$corpus" -type f | wc -l)"
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failed: ${failed[*]} (logs and inputs in $build/fuzz-crashes/)" >&2
    exit 1
fi
