#!/bin/sh
# The landscape model (kolmerode --model landscape) beside fastscapelib, and
# its goals of time and memory, one command after another in one run:
#   1. the same kolmworld map (the default one, 10 m cells, 0..2000 m, as
#      16-bit raw, the harness's form) at 1025², 2049² and 4097², the same
#      physics (stream power m = 0.5 n = 1 with K = --erodibility, linear
#      diffusion with Kd = --softness, --uplift, the same steps of the same
#      length): fastscapelib's harness (../shared/peers/fastscape, built in
#      the scratch folder; it runs on one thread) against kolmerode on one
#      thread and on every core, in seconds a step; kolmerode also on 2, 4
#      and 8 threads at the SCALING sizes;
#   2. the default landscape erosion of kolmworld's 4097² and 16385²
#      GeoTIFFs on every core, and a 1024 tile of the 16385² map: wall time
#      and peak memory (/usr/bin/time);
#   3. how many cores kolmerode --model droplets keeps busy on 1025²:
#      user+sys over wall.
# Usage: bench/landscape.sh [build folder, default build/release]
# SIZES (default "1025 2049 4097"; empty: none) and SCALING (default
# "1025 4097") choose the maps of 1.; YEARS (default 1000000, in the steps
# kolmerode takes for them) how long both erode there; BIG (default 16385,
# 0 leaves it out) the large map of 2. and BIG_YEARS (default 1000000) how
# long it erodes, so that a slow build can be measured over a few steps;
# GOALS=0 leaves 2. out; FASTSCAPE_SOURCE (default ../shared/peers/fastscape)
# the harness. Every command runs once: the figures are single runs on a
# machine that may be shared, so each line says the load average (1 min)
# at its start.
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/release}"
sizes="${SIZES-1025 2049 4097}"
scaling="${SCALING-1025 4097}"
years="${YEARS:-1000000}"
big="${BIG:-16385}"
big_years="${BIG_YEARS:-1000000}"
goals="${GOALS:-1}"
fastscape="$(cd "${FASTSCAPE_SOURCE:-../shared/peers/fastscape}" && pwd)"
bin="$(cd "$build/bin" && pwd)"
for program in kolmworld kolmerode; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program: build $build first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 1; }
[ -f /usr/include/xtensor/xtensor.hpp ] ||
  { echo "fastscapelib needs xtensor: apt-get install -y libxtensor-dev xtl-dev" >&2; exit 1; }
cores=$(nproc)
erodibility=3e-6
softness=0.03
uplift=0.3

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
# The model's steps, as kolmerode reports them on a small map; the peer
# takes as many of the same length.
"$bin/kolmworld" --size 17x17 probe.r16 >/dev/null
steps=$("$bin/kolmerode" --model landscape --years "$years" --cell-size 10 probe.r16 probe_out.r16 |
  sed -n 's/^Steps: \([0-9]*\).*/\1/p')
[ -n "$steps" ] || { echo "kolmerode did not say its steps" >&2; exit 1; }
dt=$(awk -v y="$years" -v s="$steps" 'BEGIN { printf "%.17g", y / s }')
"$fastscape/build.sh" "$work/fastscape" >fastscape.log 2>&1 || { cat fastscape.log >&2; exit 1; }

# name, then the command; appends "name wall user sys peak-KiB load" to runs.txt.
: >runs.txt
run() {
  name=$1
  shift
  load=$(cut -d' ' -f1 /proc/loadavg)
  rm -f out.r16 out.tif
  /usr/bin/time -f "%e %U %S %M" -o time.txt "$@" >"$name.log" 2>&1 || { cat "$name.log" time.txt >&2; exit 1; }
  echo "$name $(tail -n 1 time.txt) $load" >>runs.txt
}

physics="--erodibility $erodibility --softness $softness --uplift $uplift"
for size in $sizes; do
  "$bin/kolmworld" --size "${size}x$size" "m$size.r16" >/dev/null
  run "fastscape_$size" ./fastscape/harness "m$size.r16" "$size" out.r16 "$steps" --dt "$dt" \
    --uplift "$(awk -v u="$uplift" 'BEGIN { print u / 1000 }')" --k "$erodibility" --m 0.5 --n 1 \
    --kd "$softness" --cell 10
  threads="1 $cores"
  case " $scaling " in *" $size "*) threads="1 2 4 8 $cores" ;; esac
  # No years: what reading, converting and writing the map take alone.
  run "ours_${size}_io" "$bin/kolmerode" --model landscape --years 0 --cell-size 10 --height-range 0..2000 \
    "m$size.r16" out.r16
  for t in $threads; do
    # shellcheck disable=SC2086
    run "ours_${size}_threads_$t" "$bin/kolmerode" --model landscape --years "$years" $physics --threads "$t" \
      --cell-size 10 --height-range 0..2000 "m$size.r16" out.r16
  done
done

# The goals, as users run them: the map a GeoTIFF with its units, the
# defaults, every core.
if [ "$goals" != 0 ]; then
  "$bin/kolmworld" --size 4097x4097 w4097.tif >/dev/null
  run default_4097 "$bin/kolmerode" --model landscape w4097.tif out.tif
fi
if [ "$goals" != 0 ] && [ "$big" != 0 ]; then
  "$bin/kolmworld" --size "${big}x$big" "w$big.tif" >/dev/null
  run "default_$big" "$bin/kolmerode" --model landscape --years "$big_years" "w$big.tif" out.tif
  middle=$(((big - 1) / 1024 / 2))
  run "tile_1024_of_$big" "$bin/kolmerode" --model landscape --years "$big_years" --tile-size 1024 \
    --tile "$middle,$middle" "w$big.tif" out.tif
fi
"$bin/kolmworld" --size 1025x1025 d1025.r16 >/dev/null
run droplets_1025 "$bin/kolmerode" --model droplets d1025.r16 out.r16

[ "$goals" != 0 ] || big=0
ERODIBILITY=$erodibility SOFTNESS=$softness UPLIFT=$uplift python3 - "$cores" "$steps" "$dt" "$big" "$big_years" "$sizes" "$scaling" "$goals" <<'EOF'
import os, re, sys
cores, steps, dt = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
big, big_years, goals = int(sys.argv[4]), float(sys.argv[5]), sys.argv[8] != "0"
sizes = [int(s) for s in sys.argv[6].split()]
scaling = [int(s) for s in sys.argv[7].split()]
runs = {}
for line in open("runs.txt"):
    name, wall, user, sys_, kb, load = line.split()
    runs[name] = dict(wall=float(wall), cpu=float(user) + float(sys_), mib=int(kb) / 1024, load=float(load))
def harness_step(size):
    return float(re.search(r"total +s/step: ([0-9.]+)", open("fastscape_%d.log" % size).read()).group(1))
def verdict(ok):
    return "met" if ok else "missed"

print("Landscape, %d steps of %.0f years (m = 0.5, n = 1, K %s/yr, Kd %s m2/yr, uplift %s mm/yr, 10 m cells),"
      % (steps, dt, os.environ["ERODIBILITY"], os.environ["SOFTNESS"], os.environ["UPLIFT"]))
print("one run each; s a step: fastscapelib's own timing of its loop, kolmerode's wall less its run without years")
print()
print("%-24s %8s %8s %8s %9s %8s %6s" % ("command", "wall s", "s/step", "cores", "peak MiB", "x peer", "load"))
for size in sizes:
    peer = harness_step(size)
    r = runs["fastscape_%d" % size]
    print("%-24s %8.2f %8.3f %8.2f %9.0f %8s %6.1f" % ("fastscape_%d" % size, r["wall"], peer, r["cpu"] / r["wall"],
                                                     r["mib"], "", r["load"]))
    io = runs["ours_%d_io" % size]
    print("%-24s %8.2f %8s %8.2f %9.0f %8s %6.1f" % ("ours_%d_io" % size, io["wall"], "", io["cpu"] / io["wall"],
                                                   io["mib"], "", io["load"]))
    threads = sorted(int(n.rsplit("_", 1)[1]) for n in runs if n.startswith("ours_%d_threads_" % size))
    for t in threads:
        r = runs["ours_%d_threads_%d" % (size, t)]
        step = (r["wall"] - io["wall"]) / steps
        print("%-24s %8.2f %8.3f %8.2f %9.0f %8.2f %6.1f" % ("ours_%d_threads_%d" % (size, t), r["wall"], step,
                                                           r["cpu"] / r["wall"], r["mib"], peer / step, r["load"]))
print()
print("fastscapelib runs on one thread (its cores column): per core, kolmerode on t threads against it is")
print("its s a step over ours times t")
for size in sizes:
    peer = harness_step(size)
    io = runs["ours_%d_io" % size]["wall"]
    one = (runs["ours_%d_threads_1" % size]["wall"] - io) / steps
    every = (runs["ours_%d_threads_%d" % (size, cores)]["wall"] - io) / steps
    print("%-44s %6.2f   goal 2 or more: %s" % ("%d², per step and per core, 1 thread" % size, peer / one,
                                                verdict(peer / one >= 2)))
    print("%-44s %6.2f   (per step %.2f)" % ("%d², per step and per core, %d threads" % (size, cores),
                                             peer / (every * cores), peer / every))
print()
print("kolmerode's steps on more threads (s a step, speed-up over 1 thread)")
for size in scaling:
    if size not in sizes:
        continue
    io = runs["ours_%d_io" % size]["wall"]
    one = (runs["ours_%d_threads_1" % size]["wall"] - io) / steps
    line = "%5d²" % size
    for t in sorted({1, 2, 4, 8, cores}):
        step = (runs["ours_%d_threads_%d" % (size, t)]["wall"] - io) / steps
        line += "   %d: %.3f s %.2fx" % (t, step, one / step)
    print(line)
if goals:
    print()
    print("The default landscape erosion, every core, /usr/bin/time")
    r = runs["default_4097"]
    print("%-44s %8.2f s %7.0f MiB   goal 20 s: %s" % ("4097² GeoTIFF", r["wall"], r["mib"], verdict(r["wall"] <= 20)))
if big:
    share = "" if big_years == 1e6 else " (%g years of the 1e6)" % big_years
    r = runs["default_%d" % big]
    print("%-44s %8.2f s %7.0f MiB   goal 480 s within 6 GB: %s%s" % (
        "%d² GeoTIFF" % big, r["wall"], r["mib"], verdict(r["wall"] <= 480 and r["mib"] * 2**20 <= 6e9), share))
    r = runs["tile_1024_of_%d" % big]
    print("%-44s %8.2f s %7.0f MiB%s" % ("its 1024 tile in the middle", r["wall"], r["mib"], share))
r = runs["droplets_1025"]
print()
print("%-44s %8.2f s, user+sys / wall %.2f cores of %d" % ("kolmerode --model droplets, 1025²", r["wall"],
                                                            r["cpu"] / r["wall"], cores))
EOF
