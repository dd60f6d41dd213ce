#!/bin/sh
#SBATCH --job-name=kolm-world
#SBATCH --output=kolm-world-%j.out
# A tiled world made, meshed and published as Slurm jobs:
#
#   scripts/slurm-world.sh [option...] --size WxH --tile-size T DIR [-- kolmworld option...]
#   sbatch scripts/slurm-world.sh [option...] --size WxH --tile-size T DIR [-- ...]
#
# submits three jobs and prints their ids, one "stage id" line each:
#   whole  kolmworld writes the whole map, DIR/whole.tif (eroded with
#          --erode: the landscape model drains the whole map, so no tile
#          can be made without it; the noise alone streams in bands)
#   tiles  an array, one task a tile (--dependency=afterok:whole): the
#          tile's heights cut from the whole map, DIR/tiles/tile_C_R.tif,
#          and its mesh by kolmexport in its place in the world,
#          DIR/meshes/tile_C_R.glb (or the --mesh-format's extension)
#   final  (--dependency=afterok:tiles) the mosaic of the tiles,
#          DIR/mosaic.vrt, and kolmweb's pyramid of it, DIR/web (its tiles on
#          the globe's grid straddle the world's tiles, so it is one job)
# Every output is made in DIR/.work and renamed into place once whole, and a
# stage whose outputs are there is skipped: after a scancel or a lost node,
# the same command finishes the world with the same bytes. DIR/world.options
# keeps the world's options; other options into the same DIR are refused.
#
# Options:
#   --size WxH          the world, 2..65537 each way; W-1 and H-1 multiples of T
#   --tile-size T       tiles of (T+1)x(T+1) samples
#   --seed N            kolmworld's seed (default 0)
#   --erode             kolmworld --erode (the landscape model)
#   --max-error E       kolmexport's --max-error for the meshes (default 1)
#   --mesh-format F     kolmexport's format (default glb2)
#   --web-max-error E   kolmweb's --max-error (default 1)
#   --max-tasks N       at most N tiles at once (the array's %N)
#   --bin DIR           the folder of kolmworld, kolmexport and kolmweb
#                       (default the one of kolmworld on PATH)
#   after --             more kolmworld options (--thermal 35, --cell-size 5, ...)
# sbatch's own settings come from its environment (SBATCH_PARTITION,
# SBATCH_TIMELIMIT, SBATCH_ACCOUNT, ...). The jobs' logs go to DIR/logs.
#
# scripts/parallel-world.sh runs the same stages with GNU parallel; both call
#   slurm-world.sh --stage whole|tile|final [--index I] (same options) DIR
# and --stage count prints the number of tiles.
set -eu

usage() {
  sed -n '/^#   scripts/,/^#   slurm-world.sh --stage/p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
fail() {
  echo "slurm-world: $*" >&2
  exit 1
}

stage="" index="" size="" tile="" seed=0 erode="" max_error=1 mesh_format=glb2 web_max_error=1
max_tasks="" bin="" dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --stage) stage=$2; shift 2 ;;
    --index) index=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --tile-size) tile=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --erode) erode=--erode; shift ;;
    --max-error) max_error=$2; shift 2 ;;
    --mesh-format) mesh_format=$2; shift 2 ;;
    --web-max-error) web_max_error=$2; shift 2 ;;
    --max-tasks) max_tasks=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) [ -z "$dir" ] || usage; dir=$1; shift ;;
  esac
done
# What is left are kolmworld's own options, passed on as they are.
[ -n "$dir" ] && [ -n "$size" ] && [ -n "$tile" ] || usage

width=${size%%[xX]*} height=${size##*[xX]}
case "$width$height$tile$seed" in *[!0-9]*|"") fail "--size, --tile-size and --seed take whole numbers" ;; esac
[ "$tile" -ge 1 ] && [ "$width" -ge 2 ] && [ "$height" -ge 2 ] || fail "--size or --tile-size out of range"
[ $(((width - 1) % tile)) -eq 0 ] && [ $(((height - 1) % tile)) -eq 0 ] ||
  fail "--size $size is not a whole number of tiles of $tile (W-1 and H-1 multiples of T)"
columns=$(((width - 1) / tile)) rows=$(((height - 1) / tile))
case "$mesh_format" in
  collada) ext=dae ;; objnomtl) ext=obj ;; stlb) ext=stl ;; plyb) ext=ply ;; gltf2) ext=gltf ;; glb2) ext=glb ;;
  fbxa) ext=fbx ;; assjson) ext=json ;; assbin | assxml | x | stp | obj | stl | ply | 3ds | x3d | 3mf) ext=$mesh_format ;;
  *) fail "--mesh-format $mesh_format is none of kolmexport's formats" ;;
esac

if [ -z "$bin" ]; then
  kolmworld=$(command -v kolmworld) || fail "no kolmworld on PATH: give --bin DIR"
  bin=$(dirname "$kolmworld")
fi
bin=$(cd "$bin" && pwd) || fail "no folder $bin"
for tool in kolmworld kolmexport kolmweb; do
  [ -x "$bin/$tool" ] || fail "no $tool in $bin"
done
mkdir -p "$dir" || fail "cannot make $dir"
dir=$(cd "$dir" && pwd)
work=$dir/.work
# The world's options, kept beside it: a run of other options into the same
# folder would mix two worlds.
world="--size $size --tile-size $tile --seed $seed $erode --max-error $max_error --mesh-format $mesh_format"
world="$world --web-max-error $web_max_error -- $*"
if [ ! -f "$dir/world.options" ]; then
  echo "$world" >"$dir/.world.options.$$"
  mv -f "$dir/.world.options.$$" "$dir/world.options"
fi
[ "$(cat "$dir/world.options")" = "$world" ] ||
  fail "$dir holds the world of other options: $(cat "$dir/world.options")"

# A scratch folder of one stage's run, after the scratch folders its
# cancelled runs left; its files are renamed into place by put.
scratch() {
  mkdir -p "$work"
  rm -rf "$work/$1".*
  mktemp -d "$work/$1.XXXXXX"
}
put() {
  mkdir -p "$(dirname "$2")"
  mv -f "$1" "$2"
}
# The tools get no standard input: a prompt is answered no, never waited on.
# What they print goes to the job's log.
run() {
  "$@" </dev/null || fail "$(basename "$1") failed: $*"
}

case "$stage" in
  count)
    echo $((columns * rows))
    exit 0 ;;
  whole)
    [ -f "$dir/whole.tif" ] && exit 0
    s=$(scratch whole)
    run "$bin/kolmworld" --size "$size" --seed "$seed" $erode "$@" "$s/whole.tif"
    put "$s/whole.tif" "$dir/whole.tif"
    rm -rf "$s"
    exit 0 ;;
  tile)
    [ -n "$index" ] || index=${SLURM_ARRAY_TASK_ID:?--stage tile needs --index or a Slurm array task}
    c=$((index % columns)) r=$((index / columns))
    [ "$r" -lt "$rows" ] || fail "tile $index is beyond the $columns x $rows tiles"
    name=tile_${c}_$r
    [ -f "$dir/tiles/$name.tif" ] && [ -f "$dir/meshes/$name.$ext" ] && exit 0
    [ -f "$dir/whole.tif" ] || fail "no $dir/whole.tif: the whole stage has not run"
    s=$(scratch "$name")
    run gdal_translate -q -of GTiff -co COMPRESS=DEFLATE -co TILED=YES \
      -srcwin $((c * tile)) $((r * tile)) $((tile + 1)) $((tile + 1)) "$dir/whole.tif" "$s/$name.tif"
    run "$bin/kolmexport" "$dir/whole.tif" "$s/$name.$ext" "$mesh_format" \
      --tile-size "$tile" --tile "$c,$r" --max-error "$max_error" --threads 1
    # The heights last: a tile is done when they are there.
    put "$s/$name.$ext" "$dir/meshes/$name.$ext"
    put "$s/$name.tif" "$dir/tiles/$name.tif"
    rm -rf "$s"
    exit 0 ;;
  final)
    [ -f "$dir/mosaic.vrt" ] && [ -d "$dir/web" ] && exit 0
    s=$(scratch final)
    list=$s/tiles.txt
    r=0
    while [ "$r" -lt "$rows" ]; do
      c=0
      while [ "$c" -lt "$columns" ]; do
        [ -f "$dir/tiles/tile_${c}_$r.tif" ] || fail "no tile $c,$r: its task has not run"
        echo "tiles/tile_${c}_$r.tif" >>"$list"
        c=$((c + 1))
      done
      r=$((r + 1))
    done
    # Written beside the tiles' folder, so that its names are relative to it.
    rm -f "$dir"/.mosaic-*.vrt
    part=.mosaic-$(basename "$s").vrt
    (cd "$dir" && run gdalbuildvrt -q -input_file_list "$list" "$part") || exit 1
    put "$dir/$part" "$dir/mosaic.vrt"
    if [ ! -d "$dir/web" ]; then
      run "$bin/kolmweb" --max-error "$web_max_error" "$dir/mosaic.vrt" "$s/web"
      put "$s/web" "$dir/web"
    fi
    rm -rf "$s"
    rmdir "$work" 2>/dev/null || :
    exit 0 ;;
  "") ;;
  *) usage ;;
esac

# The driver: submit the three stages, each this script again with the
# same options.
command -v sbatch >/dev/null || fail "no sbatch on PATH"
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
mkdir -p "$dir/logs"
set -- --size "$size" --tile-size "$tile" --seed "$seed" $erode --max-error "$max_error" \
  --mesh-format "$mesh_format" --web-max-error "$web_max_error" --bin "$bin" "$dir" -- "$@"
# The whole map and the pyramid take a node each, every core of it.
whole=$(sbatch --parsable --chdir="$dir" --exclusive --job-name=kolm-whole --output="$dir/logs/whole-%j.out" \
  "$self" --stage whole "$@") || fail "sbatch failed"
tiles=$(sbatch --parsable --chdir="$dir" --job-name=kolm-tile --output="$dir/logs/tile-%A_%a.out" \
  --array="0-$((columns * rows - 1))${max_tasks:+%$max_tasks}" --dependency="afterok:${whole%%;*}" \
  "$self" --stage tile "$@") || fail "sbatch failed"
final=$(sbatch --parsable --chdir="$dir" --exclusive --job-name=kolm-final --output="$dir/logs/final-%j.out" \
  --dependency="afterok:${tiles%%;*}" "$self" --stage final "$@") || fail "sbatch failed"
echo "whole ${whole%%;*}"
echo "tiles ${tiles%%;*}"
echo "final ${final%%;*}"
