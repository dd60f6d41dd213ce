#!/bin/sh
# Times kolmmesh writing the largest mesh (319 199 2 2) of the reference map
# against floor_writer, which only writes the same scene and console bytes.
# Builds nothing: give it the build folder (default build/release).
# Prints both medians, their ratio and the converter's throughput.
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bin="$(cd "$build/bin" && pwd)"
runs="${RUNS:-300}"
for tool in kolmmake kolmmesh floor_writer; do
  [ -x "$bin/$tool" ] || { echo "missing $bin/$tool: build $build first" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/kolmmake" kolm1.klm 20 6 128 >/dev/null
"$bin/kolmmesh" kolm1.klm reference.asc 319 199 2 2 >reference.con </dev/null
"$bin/floor_writer" floor.asc >floor.con
cmp -s reference.asc floor.asc && cmp -s reference.con floor.con ||
  { echo "floor_writer does not write what kolmmesh writes: rebuild $build" >&2; exit 1; }
scene_bytes=$(wc -c <reference.asc)
console_bytes=$(wc -c <reference.con)

mesh="$bin/kolmmesh kolm1.klm out.asc 319 199 2 2"
floor="$bin/floor_writer out.asc"
if command -v hyperfine >/dev/null; then
  hyperfine -N --style none --warmup 30 --runs "$runs" --prepare 'rm -f out.asc' \
    --output="$work/console.out" --export-json times.json "$mesh" "$floor" >/dev/null 2>log ||
    { cat log >&2; exit 1; }
  medians=$(python3 -c 'import json,sys
r=json.load(open("times.json"))["results"]
print(" ".join("%.6f" % x["median"] for x in r))')
else
  # Without hyperfine: repeated runs, each timed alone.
  time_runs() {
    i=0
    while [ "$i" -lt "$runs" ]; do
      rm -f out.asc
      start=$(date +%s%N)
      $1 >console.out </dev/null
      end=$(date +%s%N)
      echo $((end - start))
      i=$((i + 1))
    done | sort -n | awk '{ t[NR] = $1 } END { printf "%.6f", t[int((NR + 1) / 2)] / 1e9 }'
  }
  medians="$(time_runs "$mesh") $(time_runs "$floor")"
fi
set -- $medians
awk -v mesh="$1" -v floor="$2" -v scene="$scene_bytes" -v console="$console_bytes" 'BEGIN {
  printf "scene %d bytes, console %d bytes\n", scene, console
  printf "kolmmesh     median %.3f ms\n", mesh * 1000
  printf "floor_writer median %.3f ms\n", floor * 1000
  printf "ratio        %.2f\n", mesh / floor
  printf "throughput   %.0f MB/s of scene, %.0f MB/s of scene and console\n",
    scene / mesh / 1e6, (scene + console) / mesh / 1e6
}'
