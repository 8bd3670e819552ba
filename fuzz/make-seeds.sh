#!/usr/bin/env bash
# Writes a small seed corpus for every fuzz target into OUTPUT_FOLDER/<target>/: tiny pictures of each
# kind the decoders take (made with ImageMagick), and texts in the shape each target reads. Targets
# that read several texts split their input at a backslash followed by a space.
# Usage: fuzz/make-seeds.sh OUTPUT_FOLDER
set -euo pipefail
out=${1:?usage: make-seeds.sh OUTPUT_FOLDER}
command -v convert >/dev/null || { echo "make-seeds: ImageMagick's convert is missing (scripts/setup.sh installs it)" >&2; exit 1; }
mkdir -p "$out"/{picture,payload,image_size,ini,protected_key,reply_walk,workflow,http_reply,form_fields,credentials_file,requests,pair_list,request_head}

pictures=$out/picture
image() { convert -size 7x5 gradient:red-blue "$@"; }
image -type TrueColor "BMP3:$pictures/rgb24.bmp"
image -alpha on -channel A -evaluate set 50% +channel "BMP:$pictures/rgba32.bmp"
image -type Palette "BMP3:$pictures/palette8.bmp"
image -type Palette -compress RLE "BMP3:$pictures/rle8.bmp"
image -type Bilevel "BMP3:$pictures/bilevel.bmp"
image -flip -define bmp:format=bmp4 "BMP:$pictures/v4.bmp"
image "PNG24:$pictures/rgb.png"
image -alpha on -channel A -evaluate set 50% +channel "PNG32:$pictures/rgba.png"
image -colorspace Gray "PNG:$pictures/gray.png"
image "PNG8:$pictures/palette.png"
image -depth 16 "PNG48:$pictures/rgb16.png"
image -interlace PNG "PNG24:$pictures/interlaced.png"
image -quality 80 "JPEG:$pictures/baseline.jpg"
image -interlace JPEG "JPEG:$pictures/progressive.jpg"
image -colorspace Gray "JPEG:$pictures/gray.jpg"
image -colorspace CMYK "JPEG:$pictures/cmyk.jpg"
image -sampling-factor 1x1 "JPEG:$pictures/444.jpg"
image -sampling-factor 2x1 "JPEG:$pictures/422.jpg"
image -orient RightTop "JPEG:$pictures/oriented.jpg"
image "WEBP:$pictures/still.webp"
image -define webp:lossless=true -alpha on -channel A -evaluate set 50% +channel "WEBP:$pictures/alpha.webp"
image "GIF:$pictures/palette.gif"
image -interlace GIF "GIF:$pictures/interlaced.gif"
image "TIFF:$pictures/rgb.tiff"
image -orient RightTop -compress LZW "TIFF:$pictures/oriented.tiff"
# HEIC where this ImageMagick writes it.
image "HEIC:$pictures/still.heic" 2>/dev/null || true
cp "$pictures"/* "$out/payload/"
cp "$pictures"/* "$out/image_size/"

# section\ key\ value\ app_id\ app_key\ config.ini text
seed() { printf "%b" "$2" >"$out/$1"; }
seed ini/usual 'AppInfo\\ app_id\\ new-id\\ my-id\\ my-key\\ [AppInfo]\r\napp_id=old\r\napp_key=ovrano-sbx1:AAAA\r\n[Service]\r\nbase_url=http://127.0.0.1:8470/\r\n'
seed ini/mixed 'Service\\ base_url\\  spaced \\ id\\ key\\ \xef\xbb\xbf; comment\n[appinfo]\napp_id\n[AppInfo]\r\nAPP_KEY = plain\n[Other]\nx=1'
seed ini/empty 'New\\ k\\ v\\ \\ \\ '
seed ini/no-ending 'AppInfo\\ app_key\\ v\\ a\\ b\\ [AppInfo]\napp_id=a'

# The first byte from the end picks the reader (odd) or the round trip (even).
seed protected_key/reader 'ovrano-sbx1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\x01'
seed protected_key/short 'ovrano-sbx1:QUJD\x01'
seed protected_key/round-trip 'k\x00\x00\x00e\x00\x00\x00y\x00\x00\x00\xf8\x76\x00\x00\x00'

seed reply_walk/detection '{"face_id":"2f0a9c","face_count":1,"faces":[{"box":{"left":1,"top":2,"width":30,"height":40},"score":1.5}]}\\ {"similarity":87.456}'
seed reply_walk/no-face '{"error":"no face found","face_count":0,"faces":[]}\\ {"error":"unknown face"}'
seed reply_walk/nested '{"result":{"face":{"face_id":"deep"}}}\\ {"result":{"similarity":87}}'
seed reply_walk/not-string '[{"face_id":12},{"face_id":"later"}]\\ {"similarity":"87"}'
seed reply_walk/not-finite '{"face_id":"\u4e2d"}\\ {"similarity":-1e999}'

detect='{"face_id":"a1","face_count":1}'
seed workflow/similar "$detect\\\\ $detect\\\\ {\"similarity\":87.456,\"threshold\":80,\"same_person\":true,\"distance\":0.5}"
seed workflow/huge "$detect\\\\ $detect\\\\ {\"similarity\":1e308}"
seed workflow/not-finite "$detect\\\\ $detect\\\\ {\"similarity\":1e999}"
seed workflow/text "$detect\\\\ $detect\\\\ {\"similarity\":\"87\"}"
seed workflow/no-face '{"error":"no face found"}\\ \\ '

seed http_reply/ok 'HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: 17\r\n\r\n{"similarity":80}'
seed http_reply/chunked 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{"a":\r\n3\r\n"\xe4\xb8\xad"}\r\n0\r\n\r\n'
seed http_reply/continue 'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody\xff\xfe'
seed http_reply/status 'HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!'
seed http_reply/nul 'HTTP/1.0 200 OK\r\n\r\nab\x00cd'

seed form_fields/check 'img\\ app_id=a&app_key=b&img=QUJD%2B%2F%3D'
seed form_fields/query 'face_id2\\ app_id=a+b&face_id1=x&&face_id2=%zz&='

seed credentials_file/usual 'app_id=demo\napp_key=secret\n'
seed credentials_file/comments '# service credentials\r\n\r\napp_key=k=v\r\napp_id=id\r\n'
seed request_head/get 'GET /health HTTP/1.1\r\nHost: x\r\n\r\n'
seed request_head/post 'POST /check HTTP/1.1\r\nContent-Length: 12\r\nTransfer-Encoding: chunked\r\n\r\nabc'

# "METHOD TARGET", a line feed, then the body.
check=/face/Check/checking
for picture in rgb24.bmp rgb.png baseline.jpg oriented.jpg; do
    { printf 'POST %s\napp_id=demo&app_key=key&img=' "$check"
      base64 -w0 "$pictures/$picture" | sed 's/+/%2B/g; s|/|%2F|g; s/=/%3D/g'; } >"$out/requests/check-$picture"
done
seed requests/black-picture "POST $check\napp_id=demo&app_key=key&img=$(convert -size 3x2 xc:black BMP3:- | base64 -w0 | sed 's/+/%2B/g; s|/|%2F|g; s/=/%3D/g')"
seed requests/wrong-key "POST $check\napp_id=demo&app_key=nope&img=QUJD"
seed requests/compare 'GET /face/Match/match_compare?app_id=demo&app_key=key&face_id1=0123&face_id2=%zz\n'
seed requests/health 'GET /health\n'
seed requests/metrics 'GET /metrics\n'
seed requests/document 'GET /openapi.json\n'
seed requests/root 'HEAD /\n'
seed credentials_file/applications '# app_id app_key\nphotos k1\n\tdesk  k=2\n'
seed requests/unknown 'PUT /face/Check/checking?x\nbody'

# two paths for the round trip\ a pair list
seed pair_list/usual 'photos/a b.jpg\\ say "hi".png\\ a.jpg,b.jpg\r\n "c, d.jpg" , e.jpg\n\nf.jpg\tg h.jpg\n'
seed pair_list/broken '\\ \\ \xef\xbb\xbfonly\n"open,x\n"a"b,c\n,\na,b,c\n'
