#!/bin/sh
# Whole-process times of the three tools, side by side in one hyperfine run,
# against what a user would pick instead and against the floors:
#   kolmmake  usage example           vs ImageMagick's fractal plasma, 320x200 gray
#   kolmsoft  the usage example's map vs ImageMagick blurring the same raw map
#   kolmmesh  largest mesh (2 2)      vs floor_writer, which only writes its bytes
#   kolmexport largest mesh to glb2, stlb and plyb vs the usage example's
#             small mesh (10 10) in the same format
#   all of them                       vs do_nothing, a process that only starts
# and, in a second run of their own, kolmworld's 4097x4097 16-bit maps:
#   to .png                           vs ImageMagick's fractal plasma, 16-bit PNG
#   to .r16                           vs raw_floor, which only writes the bytes
# and, in a third run, the maps of the map library:
#   kolmview --width 1024 relief of a 16385x16385 16-bit PNG, raw map and
#             GeoTIFF                 vs png_decode, libpng's decode alone
#   kolmworld 4097x4097 .tif (COG)    vs the same map made raw, then copied by
#                                     GDAL into a GeoTIFF of one-row strips,
#                                     as kolmworld wrote it before the COG
# and, in a fourth, the triangulation of kolmworld's 4097x4097 map of
# seed 7 (1 m cells, 0..400 m) within 2 m and 0.5 m, to binary STL:
#   tin_benchmark (TriangulateMap) on all cores and on one, and the
#   whole kolmexport process (2 m on all cores and on one, 0.5 m)
#                                     vs fogleman/hmm, built here from
#                                     ../shared/peers/hmm (HMM_SOURCE)
#   every output checked at every sample of the map by stl_check
# and, in a fifth, kolmerode: one droplet a sample on a 1024x1024 map on
# one core beside the droplet loop users copy (../shared/peers/erosion, built
# here in the scratch folder), then 4097x4097 on 1, 2, 4, 8 and all cores,
# and its peak memory, whole and for one tile; and in a sixth, the landscape
# model beside fastscapelib (../shared/peers/fastscape, built here) at 1025,
# 2049 and 4097 on one thread and all, its steps on 1 to all threads, the
# default erosion of 4097 and 16385 and a tile of 16385 (bench/landscape.sh,
# whose SIZES, SCALING, YEARS, BIG, BIG_YEARS and GOALS it passes on).
# Usage: bench/compare.sh [build folder, default build/release]
# RUNS (default 200) and WARMUP (default 20) set the runs of each command;
# WORLD_RUNS (default 10) those of the second run, MAP_RUNS (default 3)
# those of the third, MESH_RUNS (default 3) those of the fourth, of which
# the fastest counts, EROSION_RUNS (default 3) those of the fifth.
# Installs what it needs (hyperfine, ImageMagick, libglm-dev for hmm and the
# droplet loop) with scripts/install-deps.sh, and builds the release preset
# when a program is missing.
set -eu
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${1:-build/release}"
runs="${RUNS:-200}"
warmup="${WARMUP:-20}"
# The real ImageMagick, whatever else is called convert on the PATH.
convert=/usr/bin/convert
hmm_source="$(cd "${HMM_SOURCE:-../shared/peers/hmm}" && pwd)"

scripts/install-deps.sh test >&2

for program in kolmmake kolmsoft kolmmesh kolmexport floor_writer do_nothing kolmworld raw_floor kolmview png_decode \
  tin_benchmark stl_check kolmerode; do
  if ! [ -x "$build/bin/$program" ]; then
    echo "building $build: $program is missing" >&2
    cmake --preset release >&2 && cmake --build --preset release >&2
    build=build/release
    break
  fi
done
bin="$(cd "$build/bin" && pwd)"
peers="$(cd .. && pwd)/shared/peers"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/kolmmake" kolm1.klm 20 6 128 >/dev/null
"$bin/kolmmesh" kolm1.klm reference.asc 319 199 2 2 >reference.con </dev/null
"$bin/floor_writer" floor.asc >floor.con
"$bin/kolmsoft" kolm1.klm kolm2.klm >/dev/null
"$bin/kolmmesh" kolm2.klm small.asc 319 199 10 10 >/dev/null </dev/null
if ! cmp -s reference.asc floor.asc || ! cmp -s reference.con floor.con; then
  echo "floor_writer does not write what kolmmesh writes: rebuild $build" >&2
  exit 1
fi

# Every tool asks before it overwrites, so each run starts without outputs.
hyperfine -N --style none --warmup "$warmup" --runs "$runs" --output=null \
  --prepare 'rm -f out.klm out.gray out.asc out.glb out.stl out.ply' --export-json times.json \
  -n do_nothing "$bin/do_nothing" \
  -n kolmmake "$bin/kolmmake out.klm 20 6 128" \
  -n plasma "$convert -size 320x200 plasma:fractal -depth 8 gray:out.gray" \
  -n kolmsoft "$bin/kolmsoft kolm1.klm out.klm" \
  -n blur "$convert -size 320x200 -depth 8 gray:kolm1.klm -blur 0x1 -depth 8 gray:out.gray" \
  -n kolmmesh "$bin/kolmmesh kolm1.klm out.asc 319 199 2 2" \
  -n floor_writer "$bin/floor_writer out.asc" \
  -n small_glb2 "$bin/kolmexport small.asc out.glb glb2" \
  -n large_glb2 "$bin/kolmexport reference.asc out.glb glb2" \
  -n small_stlb "$bin/kolmexport small.asc out.stl stlb" \
  -n large_stlb "$bin/kolmexport reference.asc out.stl stlb" \
  -n small_plyb "$bin/kolmexport small.asc out.ply plyb" \
  -n large_plyb "$bin/kolmexport reference.asc out.ply plyb" \
  >log 2>&1 || { cat log >&2; exit 1; }

python3 - "$runs" "$warmup" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open("times.json"))["results"]}
median = {name: r["median"] for name, r in results.items()}
print("%s runs of each command after %s warm-up runs, medians and means in ms" % (sys.argv[1], sys.argv[2]))
print()
print("%-13s %10s %10s %12s" % ("command", "median", "mean", "/ do_nothing"))
for name in ["do_nothing", "kolmmake", "plasma", "kolmsoft", "blur", "kolmmesh", "floor_writer",
             "small_glb2", "large_glb2", "small_stlb", "large_stlb", "small_plyb", "large_plyb"]:
    r = results[name]
    print("%-13s %10.3f %10.3f %12.2f" % (name, r["median"] * 1e3, r["mean"] * 1e3,
                                           r["median"] / median["do_nothing"]))
print()
def ratio(a, b, goal=None):
    value = median[a] / median[b]
    verdict = ""
    if goal is not None:
        verdict = "   goal %.1f: %s" % (goal, "met" if value <= goal else "missed")
    print("%-26s %8.2f%s" % ("%s / %s" % (a, b), value, verdict))
ratio("kolmmake", "do_nothing", 1.5)
ratio("kolmsoft", "do_nothing", 1.5)
ratio("kolmmesh", "floor_writer", 2.0)
ratio("kolmmesh", "do_nothing")
ratio("plasma", "kolmmake")
ratio("blur", "kolmsoft")
for format in ["glb2", "stlb", "plyb"]:
    ratio("large_" + format, "small_" + format, 2.0)
value = median["large_stlb"] * 1e3
print("%-26s %8.2f   goal 18 ms: %s" % ("large_stlb in ms", value, "met" if value < 18 else "missed"))
EOF

# The large maps: one run of their own, with fewer runs, the four commands
# side by side in the same machine state.
world_runs="${WORLD_RUNS:-10}"
"$bin/kolmworld" --size 4097x4097 reference.r16 >/dev/null
hyperfine -N --style none --warmup 2 --runs "$world_runs" --output=null \
  --prepare 'rm -f out.png out.r16' --export-json world.json \
  -n kolmworld_png "$bin/kolmworld --size 4097x4097 out.png" \
  -n plasma_png "$convert -size 4097x4097 plasma:fractal -depth 16 out.png" \
  -n kolmworld_r16 "$bin/kolmworld --size 4097x4097 out.r16" \
  -n raw_floor "$bin/raw_floor reference.r16 out.r16" \
  >log 2>&1 || { cat log >&2; exit 1; }

python3 - "$world_runs" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open("world.json"))["results"]}
median = {name: r["median"] for name, r in results.items()}
print()
print("4097x4097 16-bit maps, %s runs of each command after 2 warm-up runs, in ms" % sys.argv[1])
print()
print("%-14s %10s %10s" % ("command", "median", "mean"))
for name in ["kolmworld_png", "plasma_png", "kolmworld_r16", "raw_floor"]:
    r = results[name]
    print("%-14s %10.1f %10.1f" % (name, r["median"] * 1e3, r["mean"] * 1e3))
print()
value = median["plasma_png"] / median["kolmworld_png"]
print("%-28s %8.1f   goal 50 or more: %s" % ("plasma_png / kolmworld_png", value, "met" if value >= 50 else "missed"))
value = median["kolmworld_r16"] / median["raw_floor"]
print("%-28s %8.2f   goal 2.0 or less: %s" % ("kolmworld_r16 / raw_floor", value, "met" if value <= 2 else "missed"))
EOF

# The map library's large maps: a third run of its own.
map_runs="${MAP_RUNS:-3}"
"$bin/kolmworld" --size 16385x16385 --seed 7 big.png >/dev/null
"$bin/kolmworld" --size 16385x16385 --seed 7 big.r16 >/dev/null
"$bin/kolmworld" --size 16385x16385 --seed 7 big.tif >/dev/null
printf 'ENVI\nsamples = 4097\nlines = 4097\nbands = 1\nheader offset = 0\ndata type = 12\ninterleave = bsq\nbyte order = 0\n' >strip.hdr
hyperfine -N --style none --warmup 1 --runs "$map_runs" --output=null \
  --prepare 'rm -f view.png out.tif strip.r16 strip.tif' --export-json maps.json \
  -n kolmview_png "$bin/kolmview big.png view.png relief 1 --width 1024" \
  -n kolmview_r16 "$bin/kolmview big.r16 view.png relief 1 --width 1024" \
  -n kolmview_tif "$bin/kolmview big.tif view.png relief 1 --width 1024" \
  -n png_decode "$bin/png_decode big.png" \
  -n kolmworld_tif "$bin/kolmworld --size 4097x4097 out.tif" \
  -n strip_tif "sh -c '$bin/kolmworld --size 4097x4097 strip.r16 >/dev/null && gdal_translate -q -of GTiff -co BLOCKYSIZE=1 strip.r16 strip.tif'" \
  >log 2>&1 || { cat log >&2; exit 1; }

python3 - "$map_runs" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open("maps.json"))["results"]}
median = {name: r["median"] for name, r in results.items()}
print()
print("Maps of the map library, %s runs of each command after 1 warm-up run, in ms" % sys.argv[1])
print()
print("%-14s %10s %10s" % ("command", "median", "mean"))
for name in ["kolmview_png", "kolmview_r16", "kolmview_tif", "png_decode", "kolmworld_tif", "strip_tif"]:
    r = results[name]
    print("%-14s %10.1f %10.1f" % (name, r["median"] * 1e3, r["mean"] * 1e3))
print()
for name in ["kolmview_png", "kolmview_r16", "kolmview_tif"]:
    value = median[name] / median["png_decode"]
    print("%-28s %8.2f   goal 2.0 or less: %s" % (name + " / png_decode", value, "met" if value <= 2 else "missed"))
value = median["kolmworld_tif"] / median["strip_tif"]
print("%-28s %8.2f   goal 2.0 or less: %s" % ("kolmworld_tif / strip_tif", value, "met" if value <= 2 else "missed"))
EOF

# The map meshes: hmm against TriangulateMap, each run MESH_RUNS times under
# /usr/bin/time (the fastest wall time, the largest peak memory), each
# output checked against the map at every sample.
mesh_runs="${MESH_RUNS:-3}"
cores="$(nproc)"
cp -r "$hmm_source" hmm
make -C hmm >hmm.log 2>&1 || { cat hmm.log >&2; exit 1; }
"$bin/kolmworld" --size 4097x4097 --seed 7 t.png >/dev/null
: >mesh.txt
mesh() {
  name=$1
  shift
  best=""
  rss=0
  run=0
  while [ "$run" -lt "$mesh_runs" ]; do
    rm -f "$name.stl"
    /usr/bin/time -f "%e %M" -o time.txt "$@" >log 2>&1 || { cat log >&2; exit 1; }
    read -r wall kb <time.txt
    best=$(awk -v a="$wall" -v b="${best:-$wall}" 'BEGIN { print (a < b ? a : b) }')
    [ "$kb" -gt "$rss" ] && rss=$kb
    run=$((run + 1))
  done
  echo "$name $best $rss $("$bin/stl_check" t.png "$name.stl" 1 0 400)" >>mesh.txt
  rm -f "$name.stl"
}
mesh hmm_2m ./hmm/hmm t.png hmm_2m.stl -z 400 -e 0.005
mesh tin_2m "$bin/tin_benchmark" t.png tin_2m.stl 2 "$cores" 1 0 400
mesh tin_2m_1core taskset -c 0 "$bin/tin_benchmark" t.png tin_2m_1core.stl 2 1 1 0 400
mesh hmm_05m ./hmm/hmm t.png hmm_05m.stl -z 400 -e 0.00125
mesh tin_05m "$bin/tin_benchmark" t.png tin_05m.stl 0.5 "$cores" 1 0 400
mesh tin_05m_1core taskset -c 0 "$bin/tin_benchmark" t.png tin_05m_1core.stl 0.5 1 1 0 400
# The tool itself, as users run it: the map read, meshed and written.
mesh kolmexport_2m "$bin/kolmexport" t.png kolmexport_2m.stl stlb --max-error 2 --cell-size 1 --height-range 0..400
mesh kolmexport_2m_1core taskset -c 0 "$bin/kolmexport" t.png kolmexport_2m_1core.stl stlb --max-error 2 --cell-size 1 \
  --height-range 0..400
mesh kolmexport_05m "$bin/kolmexport" t.png kolmexport_05m.stl stlb --max-error 0.5 --cell-size 1 --height-range 0..400

python3 - "$mesh_runs" "$cores" <<'EOF'
import re, sys
rows = {}
for line in open("mesh.txt"):
    name, wall, kb, rest = line.split(" ", 3)
    rows[name] = {
        "wall": float(wall), "mb": int(kb) / 1024,
        "triangles": int(re.search(r"^(\d+) triangles", rest).group(1)),
        "error": float(re.search(r"largest vertical error ([0-9.]+) m", rest).group(1)),
        "uncovered": int(re.search(r"(\d+) samples uncovered", rest).group(1)),
        "tiles": "tiles the map once: yes" in rest,
    }
print()
print("4097x4097 map of seed 7 to binary STL, fastest of %s runs, %s cores for tin_*" % (sys.argv[1], sys.argv[2]))
print()
print("%-19s %8s %8s %10s %11s %9s %6s" % ("command", "wall s", "peak MB", "triangles", "max error m", "uncovered", "tiles"))
for name in ["hmm_2m", "tin_2m", "tin_2m_1core", "kolmexport_2m", "kolmexport_2m_1core", "hmm_05m", "tin_05m",
             "tin_05m_1core", "kolmexport_05m"]:
    r = rows[name]
    print("%-19s %8.2f %8.1f %10d %11.6f %9d %6s" % (name, r["wall"], r["mb"], r["triangles"], r["error"],
                                                  r["uncovered"], "yes" if r["tiles"] else "no"))
print()
for bound, hmm, tin in [("2 m", "hmm_2m", "tin_2m"), ("0.5 m", "hmm_05m", "tin_05m")]:
    value = rows[tin]["triangles"] / rows[hmm]["triangles"]
    print("%-36s %6.3f   goal 1.05 or less: %s" % ("triangles tin / hmm, " + bound, value, "met" if value <= 1.05 else "missed"))
    value = rows[hmm]["wall"] / rows[tin]["wall"]
    print("%-36s %6.2f   goal 4 or more: %s" % ("wall hmm / tin, all cores, " + bound, value, "met" if value >= 4 else "missed"))
    value = rows[hmm]["wall"] / rows[tin + "_1core"]["wall"]
    print("%-36s %6.2f   goal 1 or more: %s" % ("wall hmm / tin, one core, " + bound, value, "met" if value >= 1 else "missed"))
    value = rows[tin]["mb"] / rows[hmm]["mb"]
    print("%-36s %6.2f   goal 1 or less: %s" % ("peak memory tin / hmm, " + bound, value, "met" if value <= 1 else "missed"))
    # The whole process as users run it: at 2 m against the goals of the
    # whole process, on all cores and on one.
    tool = "kolmexport_" + tin[4:]
    value = rows[tool]["triangles"] / rows[hmm]["triangles"]
    print("%-36s %6.3f   goal 0.95 to 1.05: %s" % ("triangles kolmexport / hmm, " + bound, value,
                                                    "met" if 0.95 <= value <= 1.05 else "missed"))
    goal = 10 if tool == "kolmexport_2m" else 4
    value = rows[hmm]["wall"] / rows[tool]["wall"]
    print("%-36s %6.2f   goal %d or more: %s" % ("wall hmm / kolmexport, all cores, " + bound, value, goal,
                                                 "met" if value >= goal else "missed"))
    if tool + "_1core" in rows:
        value = rows[hmm]["wall"] / rows[tool + "_1core"]["wall"]
        print("%-36s %6.2f   goal 3 or more: %s" % ("wall hmm / kolmexport, one core, " + bound, value,
                                                    "met" if value >= 3 else "missed"))
    value = max(rows[tool]["mb"], rows.get(tool + "_1core", rows[tool])["mb"]) / rows[hmm]["mb"]
    print("%-36s %6.2f   goal 1 or less: %s" % ("peak memory kolmexport / hmm, " + bound, value,
                                                 "met" if value <= 1 else "missed"))
EOF

# Erosion: kolmerode on one core beside the peer's droplet loop, the same
# 1024x1024 map and one droplet a sample each; the peer's own timing line
# says its droplets a second and shows a NaN in its mean if it made one.
erosion_runs="${EROSION_RUNS:-3}"
g++ -O3 -march=native -std=c++17 "$peers/erosion/harness.cc" -o harness
"$bin/kolmworld" --size 1024x1024 e1024.r16 >/dev/null
"$bin/kolmworld" --size 4097x4097 e4097.r16 >/dev/null
droplets=$((1024 * 1024))
./harness lague e1024.r16 1024 "$droplets" peer.r16 >peer.log
set --
for threads in 1 2 4 8 $(nproc); do
  set -- "$@" -n "kolmerode_4097_threads_$threads" "$bin/kolmerode --model droplets --threads $threads e4097.r16 out.r16"
done
hyperfine -N --style none --warmup 1 --runs "$erosion_runs" --output=null --prepare 'rm -f out.r16' \
  --export-json erosion.json \
  -n peer_lague_1024 "./harness lague e1024.r16 1024 $droplets" \
  -n kolmerode_1024_threads_1 "$bin/kolmerode --model droplets --threads 1 e1024.r16 out.r16" \
  "$@" >log 2>&1 || { cat log >&2; exit 1; }
rm -f out.r16
/usr/bin/time -v "$bin/kolmerode" --model droplets e4097.r16 out.r16 >/dev/null 2>whole.time
rm -f out.r16
/usr/bin/time -v "$bin/kolmerode" --model droplets --tile-size 1024 --tile 1,1 e4097.r16 out.r16 >/dev/null 2>tile.time

python3 - "$erosion_runs" "$droplets" "$(nproc)" <<'EOF'
import json, re, sys
runs, droplets, cores = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
results = {r["command"]: r for r in json.load(open("erosion.json"))["results"]}
best = {name: min(r["times"]) for name, r in results.items()}
print()
print("Erosion, %d runs of each command after 1 warm-up run, the best of them in s" % runs)
print()
for name in results:
    print("%-28s %8.2f" % (name, best[name]))
print()
peer = open("peer.log").read()
print("peer's own line: " + [l for l in peer.splitlines() if l.startswith("lague")][0])
print("peer's result has a NaN: %s" % ("yes" if "nan" in peer.split("after:")[1] else "no"))
ours = droplets / best["kolmerode_1024_threads_1"]
theirs = droplets / best["peer_lague_1024"]
print("%-40s %8.0f" % ("kolmerode droplets a second, one core", ours))
print("%-40s %8.0f" % ("peer droplets a second, one core", theirs))
value = ours / theirs
print("%-40s %8.2f   goal 2 or more: %s" % ("kolmerode / peer, per core", value, "met" if value >= 2 else "missed"))
whole = best["kolmerode_4097_threads_%d" % cores]
print("%-40s %8.2f   goal 15 s or less: %s" % ("4097x4097 on %d cores, s" % cores, whole, "met" if whole <= 15 else "missed"))
one = best["kolmerode_4097_threads_1"]
for threads in sorted({1, 2, 4, 8, cores}):
    t = best["kolmerode_4097_threads_%d" % threads]
    print("  %3d threads %8.2f s   speed-up %5.2f" % (threads, t, one / t))
map_mib = 2 * 4097 * 4097 / 2**20
for label, name in [("whole", "whole.time"), ("tile 1024 alone", "tile.time")]:
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(name).read()).group(1)) / 1024
    print("%-40s %8.1f MiB = %.2f x the 16-bit map (%.1f MiB)" % ("peak memory, " + label, rss, rss / map_mib, map_mib))
EOF

# The landscape model: a sixth run, its own script, so that it can also be
# run alone.
echo
"$root/bench/landscape.sh" "$bin/.."
