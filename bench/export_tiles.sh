#!/bin/bash
# kolmexport's blocks of tiles on 1..N threads: the fastest of RUNS runs of
# each, wall and user seconds, the peak RSS of the tool and of its largest
# export's child, and the load average before each.
# Usage: bench/export_tiles.sh BIN_DIR [RUNS] [THREADS...]
set -euo pipefail
bin=$1; runs=${2:-3}; shift 2 || true
threads=("$@"); [ ${#threads[@]} -gt 0 ] || threads=(1 4 8 15 30)
scratch=$(mktemp -d /work/scratch-export-tiles.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$bin/kolmworld" --size 8193x8193 --depth 16 w8.tif > /dev/null
"$bin/kolmworld" --size 4097x4097 --depth 16 w4.tif > /dev/null
for c in "w8.tif 0..7,0..7" "w4.tif 0..3,0..3"; do
  set -- $c
  for t in "${threads[@]}"; do
    best=""
    for ((r = 0; r < runs; ++r)); do
      rm -rf out
      load=$(cut -d' ' -f1 /proc/loadavg)
      line=$(/usr/bin/time -f "%e %U %M" "$bin/kolmexport" "$1" out glb2 --tile-size 1024 --tiles "$2" \
        --max-error 1 --threads "$t" 2>&1 > /dev/null | tail -1)
      if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
        best="$line load $load"
      fi
    done
    echo "$1 tiles $2 threads $t: wall user peak_kB: $best"
  done
done
