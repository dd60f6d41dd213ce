#!/bin/sh
# kolmweb on kolmworld's 16385x16385 16-bit map (10 m cells, placed at
# 11.39,47.27): on 1, 8 and all cores, the whole folder's time and peak
# memory (beside the map's), and each kind of tile a second: the terrain's
# (made with the tileset's glb and pictures from the same meshes, so they
# are counted in) from the first terrain file to the last of the three
# folders, the Terrarium tiles from there to the last of dem/. The machine's
# load (uptime's last minute) is printed with each figure.
# Usage: bench/web_speed.sh [build folder, default build/release]
# SIZE (default 16385) sets the map's side, THREADS (default "1 8 all") the
# runs' threads, RUNS (default 1) the runs of each, of which the fastest
# counts.
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bin="$(cd "$build/bin" && pwd)"
size="${SIZE:-16385}"
runs="${RUNS:-1}"
cores=$(nproc)
threads_list="$(echo "${THREADS:-1 8 all}" | sed "s/all/$cores/")"
[ -x "$bin/kolmweb" ] && [ -x "$bin/kolmworld" ] || { echo "build $build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/kolmworld" --size "${size}x$size" --seed 7 map.r16 >/dev/null
echo "kolmweb on a ${size}x$size 16-bit map ($(nproc) cores)"
for threads in $threads_list; do
  run=0
  while [ "$run" -lt "$runs" ]; do
    run=$((run + 1))
    rm -rf out
    load=$(cut -d' ' -f1 /proc/loadavg)
    /usr/bin/time -f "%e %M" -o time.txt \
      "$bin/kolmweb" --threads "$threads" --size "${size}x$size" --place 11.39,47.27 map.r16 out >counts
    python3 - "$size" "$threads" "$load" <<'PY' >>results
import os, re, sys
size, threads, load = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
counts = open("counts").read()
terrain = int(re.search(r"Terrain: (\d+) tiles", counts).group(1))
dem = int(re.search(r"Terrarium: (\d+) tiles", counts).group(1))
wall, rss = open("time.txt").read().split()[-2:]
def times(*folders):
    found = []
    for folder in folders:
        for root, _, files in os.walk(os.path.join("out", folder)):
            found += [os.stat(os.path.join(root, f)).st_mtime for f in files]
    return found
terrain_times = times("terrain")
first, terrain_end = min(terrain_times), max(terrain_times + times("tiles", "imagery"))
dem_end = max(times("dem"))
map_mib = 2 * size * size / 2**20
print("%d %s %d %d %.2f %.1f %.1f %.1f %s" % (threads, wall, terrain, dem, int(rss) / 1024 / map_mib,
      terrain / (terrain_end - first), dem / (dem_end - terrain_end), int(rss) / 1024, load))
PY
  done
done
python3 - <<'PY'
best = {}
for line in open("results"):
    f = line.split()
    if f[0] not in best or float(f[1]) < float(best[f[0]][1]): best[f[0]] = f
first = next(iter(best.values()))
print("%s terrain tiles (and as many glb), %s Terrarium tiles" % (first[2], first[3]))
print("threads   wall s   terrain/s  Terrarium/s   peak MiB (x map)   load")
for threads in sorted(best, key=int):
    t, wall, _, _, ratio, qm, dem, rss, load = best[threads]
    print("%7s %8.1f %11.0f %12.0f %10.0f (%.2f x) %8s" % (t, float(wall), float(qm), float(dem), float(rss), float(ratio), load))
PY
