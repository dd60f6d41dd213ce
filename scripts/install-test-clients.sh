#!/bin/sh
# Installs the clients that the end-to-end tests open the exports with, when
# missing: Blender (Debian's package) and the Khronos glTF validator (npm,
# into tests/node_modules, which git ignores).
set -eu
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
missing=""
command -v blender >/dev/null || missing="$missing blender python3-numpy"
command -v npm >/dev/null || missing="$missing nodejs npm"
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $missing
fi
if [ ! -f tests/node_modules/gltf-validator/package.json ]; then
  npm ci --prefix tests --no-audit --no-fund --loglevel=error
fi
