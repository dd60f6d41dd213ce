#!/bin/sh
# Renders docs/world-terminal.png: what a 100 x 40 terminal shows of
# `kolmview eroded.tif - relief 1`, the eroded 4097 x 4097 map of README, drawn
# from the bytes kolmview writes to a pseudo-terminal (each character cell
# 8 x 16 pixels, the half block's two colours) under the prompt line. Run
# after a release build.
set -eu
cd "$(dirname "$0")/.."
bin="$PWD/build/release/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/kolmworld" --size 4097x4097 --seed 7 terrain.tif >/dev/null
"$bin/kolmerode" --thermal 35 terrain.tif eroded.tif >/dev/null
python3 - "$bin/kolmview" <<'PY'
import fcntl, os, pty, re, select, struct, sys, termios
columns, rows = 100, 40
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], ["kolmview", "eroded.tif", "-", "relief", "1"])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
out = b""
while True:
    ready, _, _ = select.select([fd], [], [], 30)
    if not ready:
        break
    try:
        chunk = os.read(fd, 1 << 16)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
os.waitpid(pid, 0)
cells = []
for line in out.split(b"\x1b[0m"):
    row = [(tuple(map(int, m[0:3])), tuple(map(int, m[3:6])))
           for m in re.findall(rb"\x1b\[38;2;(\d+);(\d+);(\d+);48;2;(\d+);(\d+);(\d+)m\xe2\x96\x80", line)]
    if row:
        cells.append(row)
width, height = max(len(r) for r in cells) * 8, len(cells) * 16
pixels = bytearray(width * height * 3)
for y, row in enumerate(cells):
    for x, (upper, lower) in enumerate(row):
        for dy in range(16):
            colour = bytes(upper if dy < 8 else lower)
            at = ((y * 16 + dy) * width + x * 8) * 3
            pixels[at:at + 24] = colour * 8
with open("view.ppm", "wb") as f:
    f.write(b"P6 %d %d 255\n" % (width, height) + pixels)
PY
convert view.ppm -background '#1e1e1e' -gravity north -splice 0x28 \
  -font DejaVu-Sans-Mono -pointsize 14 -fill '#d0d0d0' -gravity northwest \
  -annotate +8+6 '$ kolmview eroded.tif - relief 1' \
  -bordercolor '#1e1e1e' -border 8 "$OLDPWD/docs/world-terminal.png"
echo "docs/world-terminal.png"
