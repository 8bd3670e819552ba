"""Our picture payload against the single-core floor and the peers, interleaved in one run.

Run by scripts/bench-payload.sh. For every test picture it runs, round after round in the same order,
our payload (bench_payload_tool ours), the floor (a minimal single-threaded program with the same
libraries), the djpeg/cjpeg pipeline (pngtopnm/bmptopnm for PNG and BMP), ImageMagick and Pillow, each
as the shell pipeline that ends in the form-encoded Base64 text. It prints medians of wall time, CPU
time (user + system of the whole process tree) and peak memory above the program's base (its peak on a
16x16 picture), with ratios to ours and to the floor, and says whether each payload text is the same
as ours or, when another encoder made other bytes, how far its decoded pixels are from ours (PSNR).

Finally it times a whole comparison of two 24 MP pictures by ovrano-compare against an instant
loopback service, with its peak memory (the whole process's resident peak), beside the floor and the
best peer run once per picture; SIZES "compare" runs this comparison alone, without the peers.
"""

import base64
import http.server
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

try:
    from PIL import Image, ImageChops, ImageStat
except ImportError:  # the comparison of pixels needs it; the timings do not
    Image = None

TOOL, COMPARE, PICTURES, ROUNDS = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
SIZES = [s for s in sys.argv[5].split(",")] if len(sys.argv) > 5 else ["3mp", "12mp", "24mp"]
KINDS = [("JPEG 4:2:0", "-420.jpg"), ("JPEG 4:4:4", "-444.jpg"), ("PNG RGB", "-rgb.png"),
         ("PNG RGBA", "-rgba.png"), ("BMP 24-bit", ".bmp")]
FORM = "base64 -w0 | sed -e 's/+/%2B/g' -e 's,/,%2F,g' -e 's/=/%3D/g'"
CONVERT = "/usr/bin/convert"  # ImageMagick itself, whatever stands first on PATH
PILLOW = """
import base64, io, sys
from PIL import Image
im = Image.open(sys.argv[1])
if im.mode in ("RGBA", "LA", "P"):
    im = im.convert("RGBA")
    bg = Image.new("RGB", im.size, (255, 255, 255))
    bg.paste(im, mask=im.getchannel("A"))
    im = bg
elif im.mode != "RGB":
    im = im.convert("RGB")
out = io.BytesIO()
im.save(out, "JPEG", quality=75, subsampling=2)
sys.stdout.write(base64.b64encode(out.getvalue()).decode().replace("+", "%2B").replace("/", "%2F").replace("=", "%3D"))
"""


def q(path):
    return "'" + path.replace("'", "'\\''") + "'"


def contestants(path):
    if path.endswith(".jpg"):
        to_pnm = "djpeg " + q(path)
    elif path.endswith(".png"):
        to_pnm = "pngtopnm -mix -background=white " + q(path)
    else:
        to_pnm = "bmptopnm " + q(path)
    flatten = " -background white -alpha remove -alpha off" if path.endswith("-rgba.png") else ""
    return [
        ("ours", TOOL + " ours " + q(path)),
        ("floor", TOOL + " floor " + q(path)),
        ("djpeg/cjpeg", to_pnm + " 2>/dev/null | cjpeg -quality 75 -sample 2x2 -dct int | " + FORM),
        ("ImageMagick", CONVERT + " " + q(path) + flatten +
         " -quality 75 -sampling-factor 2x2 -define jpeg:dct-method=islow -strip JPG:- | " + FORM),
        ("Pillow", "/usr/bin/python3 -c " + q(PILLOW) + " " + q(path)),
    ]


def run(command, out_path):
    """Wall seconds, CPU seconds and peak resident kB of the process tree of one shell command.

    GNU time starts the command and gives the peak (a child forked from this Python process would
    count the parent's memory in it); wait4 on GNU time gives the CPU times to the microsecond."""
    with tempfile.NamedTemporaryFile("r") as figures, open(out_path, "wb") as out:
        start = time.monotonic()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", figures.name, "/bin/sh", "-c", command],
                                 stdout=out)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            raise RuntimeError("failed: " + command)
        peak = int(figures.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak


def decoded(payload_path):
    text = open(payload_path, "rb").read().decode()
    jpeg = base64.b64decode(urllib.parse.unquote(text))
    import io
    return Image.open(io.BytesIO(jpeg)).convert("RGB")


def likeness(ours_path, other_path):
    if open(ours_path, "rb").read() == open(other_path, "rb").read():
        return "same text"
    if Image is None:
        return "other text"
    a, b = decoded(ours_path), decoded(other_path)
    if a.size != b.size:
        return "other size!"
    mse = sum(ImageStat.Stat(ImageChops.difference(a, b)).sum2) / (3 * a.size[0] * a.size[1])
    return "same pixels" if mse == 0 else "PSNR %.1f dB" % (10 * __import__("math").log10(255 * 255 / mse))


def bench_picture(label, path, work, base):
    names = [name for name, _ in contestants(path)]
    figures = {name: [] for name in names}
    for _ in range(ROUNDS):
        for name, command in contestants(path):
            figures[name].append(run(command, os.path.join(work, name.replace("/", "-") + ".txt")))
    with Image.open(path) if Image else open(os.devnull) as im:
        pixels = im.size[0] * im.size[1] if Image else 0
    frame_kb = pixels * 3 / 1024
    med = {n: [statistics.median(f[i] for f in figures[n]) for i in range(3)] for n in names}
    print("%s (%s), median of %d interleaved rounds" % (label, os.path.basename(path), ROUNDS))
    print("  %-12s %8s %6s %6s %8s %6s %6s %9s %6s  %s" % ("", "wall s", "/ours", "/floor", "CPU s", "/ours",
                                                          "/floor", "peak MB", "/frame", "payload"))
    for n in names:
        wall, cpu, peak = med[n]
        above = max(peak - base[n], 0)
        print("  %-12s %8.3f %6.2f %6.2f %8.3f %6.2f %6.2f %9.1f %6.2f  %s" % (
            n, wall, wall / med["ours"][0], wall / med["floor"][0], cpu, cpu / med["ours"][1],
            cpu / med["floor"][1], above / 1024, above / frame_kb if frame_kb else 0,
            "" if n == "ours" else likeness(os.path.join(work, "ours.txt"),
                                            os.path.join(work, n.replace("/", "-") + ".txt"))))
    return med


class InstantService(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def reply(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        while length > 0:
            length -= len(self.rfile.read(min(length, 1 << 20)))
        self.reply({"face_id": "f1", "face_count": 1})

    def do_GET(self):
        self.reply({"similarity": 90.0})

    def log_message(self, *args):
        pass


def bench_compare(peers=True):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), InstantService)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    env = "OVRANO_SERVICE_URL=%s OVRANO_APP_ID=bench OVRANO_APP_KEY=bench " % url
    print("A comparison of two 24 MP pictures (ovrano-compare against an instant loopback service),")
    if peers:
        print("beside two payloads of the floor and of each peer, one after the other; median of %d rounds"
              % ROUNDS)
    else:
        print("median of %d rounds" % ROUNDS)
    print("  %-12s %-24s %8s %6s %6s %8s %8s" % ("source", "", "wall s", "/ours", "/floor", "CPU s", "peak MB"))
    for label, suffix in KINDS:
        path = os.path.join(PICTURES, "24mp" + suffix)
        commands = [("ours", env + COMPARE + " --json " + q(path) + " " + q(path) + " >/dev/null")]
        if peers:
            for name, command in contestants(path)[1:]:
                commands.append((name, "(" + command + "; " + command + ") >/dev/null"))
        figures = {n: [] for n, _ in commands}
        for _ in range(ROUNDS):
            for n, c in commands:
                figures[n].append(run(c, os.devnull))
        med = {n: [statistics.median(f[i] for f in figures[n]) for i in range(3)] for n in figures}
        shown = ["ours"]
        if peers:
            best = min((n for n in med if n not in ("ours", "floor")), key=lambda n: med[n][0])
            shown += ["floor", best]
        for n in shown:
            wall, cpu, peak = med[n]
            floor = "%6.2f" % (wall / med["floor"][0]) if peers else "%6s" % "-"
            print("  %-12s %-24s %8.3f %6.2f %s %8.3f %8.1f" % (
                label if n == "ours" else "", n + (" (best peer)" if peers and n == best else ""), wall,
                wall / med["ours"][0], floor, cpu, peak / 1024))
    server.shutdown()


def main():
    if SIZES == ["compare"]:
        bench_compare(peers=False)
        return
    work = tempfile.mkdtemp(prefix="bench-payload-")
    tiny = os.path.join(PICTURES, "tiny-420.jpg")
    base = {}
    for name, command in contestants(tiny):
        base[name] = statistics.median(run(command, os.devnull)[2] for _ in range(3))
    print("Base peaks (16x16 picture), MB: " + ", ".join("%s %.1f" % (n, b / 1024) for n, b in base.items()))
    print("Peak memory is the largest process of a pipeline, above its base; /frame divides it by the")
    print("RGB frame (3 bytes a pixel). Speed figures come from a shared machine: medians, not best runs.\n")
    for size in SIZES:
        for label, suffix in KINDS:
            bench_picture(label + " " + size, os.path.join(PICTURES, size + suffix), work, base)
            print()
    if "24mp" in SIZES:
        bench_compare()
    for f in os.listdir(work):
        os.remove(os.path.join(work, f))
    os.rmdir(work)


main()
