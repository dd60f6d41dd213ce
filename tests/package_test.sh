#!/bin/sh
# Builds the .deb, unpacks it into a scratch root and runs the chain from a
# seed to a mesh with the packaged tools.
# Usage: package_test.sh build-dir
set -eu
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
deb=$(ls "$scratch"/package/kolm_*.deb)
dpkg-deb --info "$deb" | grep -q "Package: kolm"
dpkg-deb --info "$deb" | grep -q "Depends: .*libgdal" || { echo "the package does not depend on GDAL"; exit 1; }
dpkg-deb -x "$deb" "$scratch/root"
bin="$scratch/root/usr/bin"
for page in kolmmake kolmsoft kolmmesh kolmview kolmexport kolmworld; do
  test -f "$scratch/root/usr/share/man/man1/$page.1" || { echo "no manual page $page.1"; exit 1; }
done
cd "$scratch"
"$bin/kolmmake" kolm1.klm 20 6 128 </dev/null >/dev/null
# The gzip trailer holds the CRC-32 of the data, little-endian.
crc=$(gzip -c kolm1.klm | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' ')
[ "$crc" = "fd06f81e" ] || { echo "packaged kolmmake wrote CRC-32 $crc"; exit 1; }
"$bin/kolmsoft" kolm1.klm kolm2.klm </dev/null >/dev/null
"$bin/kolmmesh" kolm2.klm surface1.asc 319 199 10 10 </dev/null >/dev/null
grep -q "Tri-mesh, Vertices:640 Faces:1178" surface1.asc || { echo "no mesh"; exit 1; }
"$bin/kolmview" kolm2.klm kolm2.png shade 2 </dev/null >/dev/null
"$bin/kolmexport" surface1.asc surface1.glb glb2 </dev/null >/dev/null
[ "$(head -c 4 surface1.glb)" = "glTF" ] || { echo "no glTF file"; exit 1; }
[ "$(head -c 4 kolm2.png | tail -c 3)" = "PNG" ] || { echo "no PNG file"; exit 1; }
"$bin/kolmworld" --method midpoint --size 320x200 --depth 8 --roughness 20 --seed 6 --max-height 128 \
  world.klm </dev/null >/dev/null
cmp -s kolm1.klm world.klm || { echo "packaged kolmworld's midpoint map is not kolmmake's"; exit 1; }
"$bin/kolmworld" --size 513x513 world.tif </dev/null >/dev/null
[ "$(head -c 2 world.tif)" = "II" ] || { echo "no GeoTIFF file"; exit 1; }
echo "package $(basename "$deb") installs and runs the chain"
