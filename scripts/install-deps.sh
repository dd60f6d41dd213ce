#!/bin/sh
# Installs the Debian packages that building and testing kolm need, when any
# is missing, and the Khronos glTF validator from npm into build/node/.
# Needs root (or sudo) only when a Debian package must be installed.
set -eu
cd "$(dirname "$0")/.."
# Building: the compilers, GoogleTest, Google Benchmark, libpng, Assimp,
# meshoptimizer. Testing: the clients that open the tools' files (Assimp's
# command line, ImageMagick, GDAL, Blender, admesh, the validator's Node.js)
# and the tools the tests drive them with.
packages="cmake ninja-build g++ clang libgtest-dev libbenchmark-dev libpng-dev libassimp-dev libmeshoptimizer-dev"
packages="$packages assimp-utils imagemagick gdal-bin hyperfine man-db dpkg-dev tmux blender admesh unzip"
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing="$missing $package"
done
# Node.js may come from elsewhere than Debian; only a missing npm asks for it.
command -v npm >/dev/null 2>&1 || missing="$missing nodejs npm"
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi
validator_version="2.0.0-dev.3.10"
if [ ! -f "build/node/node_modules/gltf-validator/package.json" ] ||
   ! grep -q "\"version\": \"$validator_version\"" build/node/node_modules/gltf-validator/package.json; then
  echo "Installing: gltf-validator $validator_version (npm, into build/node)"
  mkdir -p build/node
  npm install --prefix build/node --no-audit --no-fund --no-save --silent "gltf-validator@$validator_version"
fi
