#!/bin/sh
# A world end to end, stage by stage, as scripts/slurm-world.sh makes it:
#   generate  kolmworld --size SxS --depth 16 (the noise)
#   erode     kolmerode, the landscape model (kolmworld --erode is the two
#             runs in one), into whole.tif at depth 16
#   tiles     slurm-world.sh --stage tile for every tile (the tile's heights
#             cut by gdal_translate and its mesh by kolmexport on one
#             thread), THREADS jobs at once with GNU parallel
#   publish   slurm-world.sh --stage final (gdalbuildvrt's mosaic of the
#             tiles and kolmweb's pyramid of it)
# each with its wall and CPU time, peak RSS (/usr/bin/time) and output bytes,
# and a 1024 tile of a 16385² world beside the whole: its noise, its
# erosion (the landscape model's tile job, and the droplets' one), its
# mesh and a pyramid of the tile alone.
# Usage: bench/world_stages.sh [build folder, default build/release]
# SIZES (default "4097 16385") the worlds' sides, TILE (default 1024) their
# tiles, THREADS (default every core) the threads of each tool and the tile
# jobs at once. A world above LANDSCAPE_MAX (default 16385) is not eroded
# whole (the landscape model holds about 21 bytes a sample): ERODE_TILES
# (default 3) tiles of its middle row are eroded alone by the droplets
# (kolmworld --size --erode --model droplets --tile), and its tiles are
# meshed from the map as generated, which is made as rows of tiles
# (kolmworld --tiles, a job a row) and their mosaic: kolmworld's GeoTIFF
# of 65537 columns does not write. MESH_ROWS (default every row) meshes
# that many rows of tiles from the middle and makes the pyramid of their
# mosaic alone (the final stage's commands); PUBLISH_ALL=1 cuts the other
# tiles' heights too and publishes the whole mosaic. TILE_WORLD (default
# 16385, 0 leaves it out) is the world of the tile rows, TILE_LANDSCAPE=0
# leaves out its landscape tile job (as long as the whole). LOCK names a
# file that every whole-map stage of 16385² and more runs under flock(1),
# so that two large runs never share the memory. SCRATCH (default TMPDIR
# or /tmp) is where the scratch folder goes; every world is removed once
# measured. Every command runs once; each line has the load average
# (1 min) at its start.
set -eu
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
if [ "${1:-}" = --tile-jobs ]; then
  jobs=$2 tasks=$3 indices=$4
  shift 4
  rm -rf "$tasks"
  mkdir -p "$tasks"
  exec parallel --will-cite --halt now,fail=1 --jobs "$jobs" -a "$indices" -q \
    /usr/bin/time -f "%e %U %S %M" -o "$tasks/{}" "$(dirname "$self")/../scripts/slurm-world.sh" \
    --stage tile --index {} "$@"
fi
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bin="$(cd "$build/bin" && pwd)"
here="$(pwd)"
sizes="${SIZES-4097 16385}"
tile="${TILE:-1024}"
threads="${THREADS:-$(nproc)}"
landscape_max="${LANDSCAPE_MAX:-16385}"
erode_tiles="${ERODE_TILES:-3}"
mesh_rows="${MESH_ROWS:-}"
publish_all="${PUBLISH_ALL:-0}"
tile_world="${TILE_WORLD:-16385}"
tile_landscape="${TILE_LANDSCAPE:-1}"
lock="${LOCK:-}"
for program in kolmworld kolmerode kolmexport kolmweb; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program: build $build first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 1; }
command -v parallel >/dev/null || { echo "GNU parallel is missing: apt-get install parallel" >&2; exit 1; }
command -v gdal_translate >/dev/null || { echo "GDAL's tools are missing: apt-get install gdal-bin" >&2; exit 1; }
stages="$here/scripts/slurm-world.sh"
work="$(mktemp -d -p "${SCRATCH:-${TMPDIR:-/tmp}}" world_stages.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"
results="$work/results"
: >"$results"

# bytes of files and folders, as written
bytes() { du -s --apparent-size -B1 "$@" | awk '{ n += $1 } END { printf "%.0f\n", n }'; }

# measure SIZE STAGE SAMPLES OUT... -- command: runs the command once under
# /usr/bin/time (under LOCK for a whole map of 2^28 samples or more) and
# appends "size stage wall cpu KiB bytes samples load" to the results.
measure() {
  m_size=$1 m_stage=$2 m_samples=$3
  shift 3
  outs=""
  while [ "$1" != "--" ]; do outs="$outs $1"; shift; done
  shift
  held=""
  if [ -n "$lock" ] && [ "$m_samples" -ge 268435456 ]; then held="flock $lock"; fi
  load=$(cut -d' ' -f1 /proc/loadavg)
  if ! $held /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" </dev/null >"$work/$m_stage.log" 2>&1; then
    echo "$m_size $m_stage failed: $*" >&2
    cat "$work/$m_stage.log" "$work/time.txt" >&2
    echo "$m_size $m_stage failed - - - - $m_samples $load" >>"$results"
    return 1
  fi
  set -- $(tail -n 1 "$work/time.txt")
  # shellcheck disable=SC2086
  echo "$m_size $m_stage ok $1 $(echo "$2 $3" | awk '{ print $1 + $2 }') $4 $(bytes $outs) $m_samples $load" | tee -a "$results"
}

# The tile jobs ("$self --tile-jobs JOBS TASKS INDICES option... DIR") run
# as scripts/parallel-world.sh runs them, each under /usr/bin/time into
# TASKS/INDEX; tasks_collect writes "wall cpu KiB" a job.
tasks_collect() { cat "$work/tasks"/* | awk '{ print $1, $2 + $3, $4 }' >"$1"; }

for size in $sizes; do
  samples=$((size * size))
  columns=$(((size - 1) / tile))
  count=$((columns * columns))
  world="$work/w$size"
  mkdir -p "$world"
  opts="--size ${size}x$size --tile-size $tile --erode --bin $bin"
  echo "== ${size}x$size, $count tiles of $tile, $threads threads"
  if [ "$size" -le "$landscape_max" ]; then
    measure "$size" generate "$samples" "$world/gen.tif" -- \
      "$bin/kolmworld" --size "${size}x$size" --depth 16 --threads "$threads" "$world/gen.tif"
  else
    # The map as rows of tiles, THREADS rows at once on a thread each, and
    # their mosaic, the same samples as the map of that size: the tile
    # stage reads the mosaic as the whole map.
    seq 0 $((columns - 1)) >"$work/rows"
    mkdir -p "$world/rows"
    measure "$size" generate_rows "$samples" "$world/rows" -- \
      parallel --will-cite --halt now,fail=1 --jobs "$threads" -a "$work/rows" \
      "$bin/kolmworld" --tile-size "$tile" --tiles "0..$((columns - 1)),{}..{}" --depth 16 --threads 1 \
      "$world/rows/{}"
    (cd "$world" && ls rows/*/tile_*.tif >"$work/generated" && gdalbuildvrt -q -input_file_list "$work/generated" mosaic.vrt)
    ln -s mosaic.vrt "$world/gen.tif"
  fi
  if [ "$size" -le "$landscape_max" ]; then
    measure "$size" erode "$samples" "$world/whole.tif" -- \
      "$bin/kolmerode" --depth 16 --threads "$threads" "$world/gen.tif" "$world/whole.tif"
    if [ "$size" = "$tile_world" ]; then
      # The whole map's erosion by the droplets, against its tile jobs below.
      measure "$size" erode_droplets "$samples" "$world/droplets.tif" -- \
        "$bin/kolmerode" --model droplets --depth 16 --threads "$threads" "$world/gen.tif" "$world/droplets.tif"
      rm -f "$world/droplets.tif"
    else
      rm -f "$world/gen.tif"
    fi
  else
    # Tiles of the middle row eroded alone by the droplets; the map meshed
    # and published is the generated one.
    r=$((columns / 2)) c=$(((columns - erode_tiles) / 2)) n=0
    while [ "$n" -lt "$erode_tiles" ]; do
      measure "$size" "erode_droplets_tile_$((c + n))_$r" $(((tile + 1) * (tile + 1))) "$world/eroded_tile.tif" -- \
        "$bin/kolmworld" --size "${size}x$size" --erode --model droplets --depth 16 --threads "$threads" \
        --tile-size "$tile" --tile "$((c + n)),$r" "$world/eroded_tile.tif"
      rm -f "$world/eroded_tile.tif"
      n=$((n + 1))
    done
    mv "$world/gen.tif" "$world/whole.tif"
  fi

  # The mesh stage: every tile, or MESH_ROWS rows of the middle and the
  # others' heights alone.
  rows=$columns
  [ -n "$mesh_rows" ] && [ "$mesh_rows" -lt "$columns" ] && rows=$mesh_rows
  first=$((((columns - rows) / 2) * columns))
  seq "$first" $((first + rows * columns - 1)) >"$work/indices"
  measure "$size" tiles "$samples" "$world/tiles" "$world/meshes" -- \
    "$self" --tile-jobs "$threads" "$work/tasks" "$work/indices" $opts "$world" || exit 1
  tasks_collect "$work/tasks_$size.txt"
  if [ "$rows" -lt "$columns" ]; then
    sed -i "\$s/\$/ meshed $((rows * columns)) of $count/" "$results"
  fi
  # What the final stage does not read goes now, to keep the disk.
  [ "$size" = "$tile_world" ] || rm -rf "$world/meshes"
  [ "$size" = "$tile_world" ] || { [ "$rows" -lt "$columns" ] && [ "$publish_all" = 1 ]; } || rm -f "$world/whole.tif"
  if [ "$rows" -lt "$columns" ] && [ "$publish_all" = 0 ]; then
    # The final stage's commands on the mosaic of the meshed rows alone.
    awk -v n="$columns" '{ print "tiles/tile_" $1 % n "_" int($1 / n) ".tif" }' "$work/indices" >"$work/part.txt"
    measure "$size" "publish_rows" $((rows * tile * size + size)) "$world/web" "$world/part.vrt" -- \
      sh -c 'cd "$1" && gdalbuildvrt -q -input_file_list "$2" part.vrt && "$3" --max-error 1 part.vrt web' \
      sh "$world" "$work/part.txt" "$bin/kolmweb" || exit 1
    sed -i "\$s/\$/ $rows rows of $columns: ${size}x$((rows * tile + 1))/" "$results"
  else
    if [ "$rows" -lt "$columns" ]; then
      i=0
      while [ "$i" -lt "$count" ]; do
        c=$((i % columns)) r=$((i / columns))
        [ -f "$world/tiles/tile_${c}_$r.tif" ] || echo "$c $r $((c * tile)) $((r * tile))"
        i=$((i + 1))
      done >"$work/rest"
      measure "$size" tiles_heights_only "$samples" "$world/tiles" -- \
        parallel --will-cite --halt now,fail=1 --jobs "$threads" -a "$work/rest" --colsep ' ' \
        gdal_translate -q -of GTiff -co COMPRESS=DEFLATE -co TILED=YES \
        -srcwin {3} {4} $((tile + 1)) $((tile + 1)) "$world/whole.tif" "$world/tiles/tile_{1}_{2}.tif"
      [ "$size" = "$tile_world" ] || rm -f "$world/whole.tif"
    fi
    # shellcheck disable=SC2086
    measure "$size" publish "$samples" "$world/web" "$world/mosaic.vrt" -- \
      "$stages" --stage final $opts "$world" || exit 1
  fi

  if [ "$size" = "$tile_world" ]; then
    c=$((columns / 2)) r=$((columns / 2)) name=tile_${c}_$((columns / 2))
    ts=$(((tile + 1) * (tile + 1)))
    measure "$size" "tile_generate_$c,$r" "$ts" "$world/t_gen.tif" -- \
      "$bin/kolmworld" --tile-size "$tile" --tile "$c,$r" --depth 16 --threads "$threads" "$world/t_gen.tif"
    if [ "$tile_landscape" != 0 ]; then
      measure "$size" "tile_erode_$c,$r" "$samples" "$world/t_erode.tif" -- \
        "$bin/kolmerode" --depth 16 --threads "$threads" --tile-size "$tile" --tile "$c,$r" \
        "$world/gen.tif" "$world/t_erode.tif"
    fi
    measure "$size" "tile_erode_droplets_$c,$r" "$ts" "$world/t_drop.tif" -- \
      "$bin/kolmworld" --size "${size}x$size" --erode --model droplets --depth 16 --threads "$threads" \
      --tile-size "$tile" --tile "$c,$r" "$world/t_drop.tif"
    rm -f "$world/tiles/$name.tif" "$world/meshes/$name.glb"
    echo $((r * columns + c)) >"$work/one"
    measure "$size" "tile_mesh_$c,$r" "$ts" "$world/tiles/$name.tif" "$world/meshes/$name.glb" -- \
      "$self" --tile-jobs "$threads" "$work/tasks" "$work/one" $opts "$world"
    measure "$size" "tile_publish_$c,$r" "$ts" "$world/t_web" -- \
      "$bin/kolmweb" --threads "$threads" "$world/tiles/$name.tif" "$world/t_web"
  fi
  echo "$size load after: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$work/loads"
  rm -rf "$world"
done

echo
python3 - "$results" "$work" "$threads" <<'EOF'
import glob, os, sys
results, work, threads = sys.argv[1], sys.argv[2], sys.argv[3]
print("Stages on %s threads, one run each; cores = CPU / wall; B/sample = peak RSS over the map's samples" % threads)
print()
print("%-7s %-28s %9s %9s %6s %9s %8s %14s %6s" % ("size", "stage", "wall s", "CPU s", "cores", "peak MiB",
                                                  "B/sample", "output bytes", "load"))
for line in open(results):
    f = line.split()
    size, stage, state = f[0], f[1], f[2]
    if state != "ok":
        print("%-7s %-28s failed" % (size, stage))
        continue
    wall, cpu, kib, out, samples, load = float(f[3]), float(f[4]), int(f[5]), int(float(f[6])), int(f[7]), f[8]
    note = " ".join(f[9:])
    print("%-7s %-28s %9.2f %9.2f %6.2f %9.0f %8.2f %14d %6s %s" % (
        size, stage, wall, cpu, cpu / wall if wall else 0, kib / 1024, kib * 1024 / samples, out, load, note))
print()
for name in sorted(glob.glob(os.path.join(work, "tasks_*.txt"))):
    size = name.split("_")[-1][:-4]
    rows = [list(map(float, l.split())) for l in open(name) if l.strip()]
    if not rows:
        continue
    walls = sorted(r[0] for r in rows)
    print("%s tile jobs (%d): wall s min %.2f median %.2f max %.2f, CPU s a job %.2f, peak MiB a job max %.0f" % (
        size, len(rows), walls[0], walls[len(walls) // 2], walls[-1], sum(r[1] for r in rows) / len(rows),
        max(r[2] for r in rows) / 1024))
EOF
cat "$work/loads"
