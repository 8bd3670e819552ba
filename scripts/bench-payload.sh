#!/usr/bin/env bash
# Times our picture payload against the single-core floor and the peers (the djpeg/cjpeg pipeline,
# ImageMagick, Pillow) on generated 3, 12 and 24 MP pictures, and a comparison of two 24 MP pictures
# against an instant loopback service. Usage: scripts/bench-payload.sh [ROUNDS [SIZES]], for example
# `scripts/bench-payload.sh 3 3mp,12mp`; SIZES `compare` runs the comparison of two 24 MP pictures
# alone (time and peak memory), without the peers. The pictures are made once into build/bench-pictures.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-3}
sizes=${2:-3mp,12mp,24mp}

source "$here/scripts/lib.sh"
if [ "$sizes" = compare ]; then
    install_missing_packages coreutils
else
    install_missing_packages libjpeg-turbo-progs netpbm imagemagick python3-pil coreutils sed
fi

"$here/scripts/build.sh" bench_payload_tool ovrano-compare >/dev/null
pictures="$here/build/bench-pictures"
"$here/build/bin/bench_payload_tool" make "$pictures"
exec /usr/bin/python3 "$here/bench/payload_peers.py" "$here/build/bin/bench_payload_tool" \
    "$here/build/bin/ovrano-compare" "$pictures" "$rounds" "$sizes"
