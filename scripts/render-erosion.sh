#!/bin/sh
# Renders the README's pictures of erosion: the same part of a kolmworld map
# before and after kolmerode's droplets, in kolmview's relief (docs/erosion-relief.png)
# and rendered by Blender headless on the CPU (docs/erosion-blender.png), and
# what each of the droplets' parameters changes, at its ends of the range
# (docs/erosion-parameters.png).
# Run after a release build.
set -eu
cd "$(dirname "$0")/.."
bin="$PWD/build/release/bin"
docs="$PWD/docs"
script="$PWD/scripts/render_terrain.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/kolmworld" --size 1025x1025 --seed 7 map.r16 >/dev/null
"$bin/kolmerode" --model droplets --thermal 35 map.r16 eroded.r16 >/dev/null
for name in map eroded; do
  "$bin/kolmview" $name.r16 $name.png relief 1 >/dev/null
  convert $name.png -crop 512x512+300+300 +repage -resize 400x400 $name-crop.png
  blender -b --factory-startup -noaudio --python "$script" -- \
    $name.r16 1025 300 300 512 10 0 2000 "$work/$name-render.png" >/dev/null 2>&1
done
convert map-crop.png eroded-crop.png +append -colors 256 -strip -define png:compression-level=9 "$docs/erosion-relief.png"
convert map-render.png eroded-render.png +append -resize 1000x -colors 256 -strip -define png:compression-level=9 "$docs/erosion-blender.png"
set --
for parameter in "--carry 0.25" "--carry 4" "--erosion 0.05" "--erosion 1" "--inertia 0" "--inertia 0.9"; do
  name=$(echo "$parameter" | tr -d ' -')
  # shellcheck disable=SC2086
  "$bin/kolmerode" --model droplets $parameter map.r16 "$name.r16" >/dev/null
  "$bin/kolmview" "$name.r16" "$name.png" relief 1 >/dev/null
  convert "$name.png" -crop 256x256+400+400 +repage -gravity south -fill white -undercolor '#0008' \
    -font /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf -pointsize 15 -annotate +0+4 " $parameter " "$name-crop.png"
  set -- "$@" "$name-crop.png"
done
convert map.png -crop 256x256+400+400 +repage -gravity south -fill white -undercolor '#0008' \
  -font /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf -pointsize 15 -annotate +0+4 " before " before-crop.png
convert eroded.png -crop 256x256+400+400 +repage -gravity south -fill white -undercolor '#0008' \
  -font /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf -pointsize 15 -annotate +0+4 " defaults " defaults-crop.png
convert \( before-crop.png "$1" "$3" "$5" +append \) \( defaults-crop.png "$2" "$4" "$6" +append \) -append \
  -colors 256 -strip -define png:compression-level=9 "$docs/erosion-parameters.png"
echo "docs/erosion-relief.png docs/erosion-blender.png docs/erosion-parameters.png"
