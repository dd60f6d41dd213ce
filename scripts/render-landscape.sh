#!/bin/sh
# Renders the README's pictures of the landscape model, in one run:
# - docs/landscape-relief.png: kolmworld's eroded world beside a real DEM of
#   the same ground extent (Jacksboro fault, Tennessee, 403 x 344 cells of
#   74.57 x 92.47 m, from Debian's python-matplotlib-data), in kolmview's
#   relief, both at 74.57 m a pixel;
# - docs/landscape-blender.png: both rendered by Blender headless on the
#   CPU on the DEM's grid, from the same camera and sun, heights doubled;
# - docs/landscape-years.png, landscape-erodibility.png,
#   landscape-softness.png, landscape-uplift.png: what each parameter
#   changes, a 1025 x 1025 map eroded at three or four of its values, the
#   default among them;
# and then the other pictures that show erosion: scripts/render-masks.sh
# (docs/erosion-masks.png), scripts/render-world.sh (docs/world-*.png,
# README's world) and scripts/render-erosion.sh (the droplets'
# docs/erosion-*.png).
# Run after a release build; it takes a few minutes on 15 cores. Needs
# GDAL's command-line tools and Python bindings, Blender and ImageMagick.
set -eu
cd "$(dirname "$0")/.."
bin="$PWD/build/release/bin"
docs="$PWD/docs"
scripts="$PWD/scripts"
dem=/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
[ -f $dem ] || { echo "render-landscape.sh: no $dem (Debian's python-matplotlib-data)" >&2; exit 1; }

# The DEM as a GeoTIFF of float metres in a local grid; row 0 is the north.
# Its cells are 1/1200 degree, in metres at its mean latitude, 36.59 N.
east=74.57 north=92.47
/usr/bin/python3 - "$dem" real.tif "$east" "$north" <<'EOF'
import sys

import numpy
from osgeo import gdal

source, out, east, north = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
elevation = numpy.load(source)["elevation"].astype(numpy.float32)
rows, columns = elevation.shape
image = gdal.GetDriverByName("GTiff").Create(out, columns, rows, 1, gdal.GDT_Float32)
image.SetGeoTransform((0, east, 0, 0, 0, -north))
image.GetRasterBand(1).WriteArray(elevation)
image = None
EOF
# The world of the same extent at kolmworld's 10 m.
"$bin/kolmworld" --size 3005x3181 --seed 7 --erode world.tif >/dev/null

label() {
  convert "$1" -gravity south -fill white -undercolor '#0008' -font $font -pointsize 14 -annotate +0+4 " $2 " "$3"
}
metres() {
  gdalinfo -mm "$1" | sed -n 's/.*Computed Min\/Max=\([^,]*\),\(.*\)/\1 \2/p' | xargs printf '%.0f-%.0f m'
}
"$bin/kolmview" real.tif real.png relief 1 >/dev/null
"$bin/kolmview" world.tif world.png relief 1 --width 403 >/dev/null
size=$(identify -format %wx%h world.png)
convert real.png -resize "$size!" real-square.png
label real-square.png "real, $(metres real.tif)" real-label.png
label world.png "kolmworld --erode, $(metres world.tif)" world-label.png
convert real-label.png world-label.png +append -colors 256 -strip -define png:compression-level=9 \
  "$docs/landscape-relief.png"

gdalwarp -q -ts 403 344 -r average world.tif world-grid.tif
for name in real world; do
  grid=$name.tif
  [ $name = world ] && grid=world-grid.tif
  gdal_translate -q -of ENVI -ot Float32 $grid $name.raw
  blender -b --factory-startup -noaudio --python "$scripts/render_terrain.py" -- \
    $name.raw 403 344 $east $north 2 "$work/$name-render.png" >/dev/null 2>&1
done
convert real-render.png world-render.png +append -resize 1000x -colors 256 -strip -define png:compression-level=9 \
  "$docs/landscape-blender.png"

# Each parameter's values on the same map, each picture coloured by its own
# range of heights, which its label says.
"$bin/kolmworld" --size 1025x1025 --seed 7 map.tif >/dev/null
for parameter in years erodibility softness uplift; do
  case $parameter in
    years) values="0 100000 1000000 10000000" ;;
    erodibility) values="0.000001 0.000003 0.00001" ;;
    softness) values="0.01 0.03 0.3" ;;
    uplift) values="0 0.3 1" ;;
  esac
  set --
  for value in $values; do
    name=$parameter-$value
    "$bin/kolmerode" --"$parameter" "$value" map.tif "$name.tif" >/dev/null
    "$bin/kolmview" "$name.tif" "$name.png" relief 1 --width 320 >/dev/null
    label "$name.png" "--$parameter $value, $(metres "$name.tif")" "$name-label.png"
    set -- "$@" "$name-label.png"
  done
  convert "$@" +append -colors 256 -strip -define png:compression-level=9 "$docs/landscape-$parameter.png"
done

"$scripts/render-masks.sh"
"$scripts/render-world.sh"
"$scripts/render-erosion.sh"
echo "docs/landscape-relief.png docs/landscape-blender.png docs/landscape-{years,erodibility,softness,uplift}.png"
