#!/bin/sh
# kolmexport on scenes of many one-triangle objects, all named "Surface01"
# as kolmmesh names its mesh: seconds and peak memory of each export, to see
# how they grow with the object count.
# Usage: bench/export_objects.sh [build folder, default build/release]
# COUNTS (default "10000 20000 40000 100000") and FORMATS (default
# "glb2 stlb obj 3mf") choose the scenes and formats.
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/release}"
counts="${COUNTS:-10000 20000 40000 100000}"
formats="${FORMATS:-glb2 stlb obj 3mf}"
[ -x "$build/bin/kolmexport" ] || { cmake --preset release >&2 && cmake --build --preset release >&2; build=build/release; }
bin="$(cd "$build/bin" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '%8s %-6s %9s %10s\n' objects format seconds "peak MiB"
for count in $counts; do
  awk -v n="$count" 'BEGIN {
    for (i = 0; i < n; ++i)
      printf "Named object: \"Surface01\"\r\nTri-mesh, Vertices: 3 Faces: 1\r\nVertex list:\r\n" \
             "Vertex 0: X:%d Y:0 Z:0\r\nVertex 1: X:%d Y:0 Z:0\r\nVertex 2: X:%d Y:1 Z:1\r\n" \
             "Face list:\r\nFace 0: A:0 B:1 C:2\r\n\r\n", i, i + 1, i
  }' >scene.asc
  for format in $formats; do
    rm -f out.*
    /usr/bin/time -f '%e %M' -o time.txt "$bin/kolmexport" scene.asc out.x "$format" </dev/null >/dev/null
    read -r seconds kilobytes <time.txt
    printf '%8s %-6s %9s %10s\n' "$count" "$format" "$seconds" "$((kilobytes / 1024))"
  done
done
