#!/bin/sh
# Renders the README's picture of kolmerode's masks (docs/erosion-masks.png):
# the same part of a kolmworld map before and after the landscape model's
# erosion, in kolmview's relief, and each of its six masks as it is
# written, 0 black and the top white. The eroded map's relief is coloured by
# its own range of heights, as kolmview colours a GeoTIFF of float metres.
# Run after a release build.
set -eu
cd "$(dirname "$0")/.."
bin="$PWD/build/release/bin"
docs="$PWD/docs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
"$bin/kolmworld" --size 1025x1025 --seed 7 map.png >/dev/null
"$bin/kolmerode" --thermal 35 --masks masks map.png eroded.png >/dev/null
"$bin/kolmview" map.png before.png relief 1 >/dev/null
gdal_translate -q -ot Float32 -scale 0 65535 0 2000 -a_ullr 0 0 10250 -10250 eroded.png eroded.tif
"$bin/kolmview" eroded.tif relief.png relief 1 >/dev/null
label() {
  convert "$1" -crop 512x512+300+300 +repage -resize 256x256 -depth 8 -gravity south -fill white -undercolor '#0008' \
    -font $font -pointsize 15 -annotate +0+4 " $2 " "$3"
}
label relief.png eroded relief-crop.png
set -- relief-crop.png
for mask in flow deposition wear slope curvature wetness; do
  label masks/$mask.png $mask $mask-crop.png
  set -- "$@" $mask-crop.png
done
label before.png before before-crop.png
convert \( "$1" "$2" "$3" "$4" +append \) \( before-crop.png "$5" "$6" "$7" +append \) -append \
  -resize 768x -colors 256 -strip -define png:compression-level=9 "$docs/erosion-masks.png"
