#!/bin/sh
# Installs the Debian packages that building and testing kolm need, when any
# is missing. Needs root (or sudo) only when something must be installed.
set -eu
packages="cmake ninja-build g++ clang libgtest-dev libbenchmark-dev libpng-dev libgdal-dev libassimp-dev assimp-utils imagemagick gdal-bin hyperfine man-db dpkg-dev tmux"
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
