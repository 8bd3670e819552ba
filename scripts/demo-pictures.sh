#!/usr/bin/env bash
# Makes the demo pictures from the face-api sample photos: two portraits of one woman taken from two
# different group photos (same-a.jpg, same-b.jpg) and a portrait of another woman (other.jpg), each
# cropped so that its largest face is the one meant.
# Usage: scripts/demo-pictures.sh OUTPUT_FOLDER [FACE_API_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:?usage: demo-pictures.sh OUTPUT_FOLDER [FACE_API_FOLDER]}
samples=${2:-$here/.cache/face-api}/demo
for n in 1 3 6; do
    if [ ! -f "$samples/sample$n.jpg" ]; then
        echo "demo-pictures: $samples/sample$n.jpg is missing; run scripts/fetch-model.sh" >&2
        exit 1
    fi
done
mkdir -p "$out"
# The woman on the right of sample1 and in the middle of sample3.
convert "$samples/sample1.jpg" -crop 600x700+1253+36 +repage "$out/same-a.jpg"
convert "$samples/sample3.jpg" -crop 600x700+847+57 +repage "$out/same-b.jpg"
# The woman on the left of sample6.
convert "$samples/sample6.jpg" -crop 600x700+77+322 +repage "$out/other.jpg"
