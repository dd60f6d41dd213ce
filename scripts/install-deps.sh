#!/bin/sh
# Installs the Debian packages that kolm needs, when any is missing:
#   scripts/install-deps.sh build   building the tools and running them
#   scripts/install-deps.sh test    that, and the tests, fuzzers and benchmarks
#                                   (the default), and the clients of
#                                   tests/package.json from npm into
#                                   tests/node_modules (the Khronos glTF
#                                   validator, the 3D Tiles validator, HERE's
#                                   quantized-mesh decoder, CesiumJS, MapLibre
#                                   GL JS and puppeteer-core, which drives
#                                   Debian's Chromium)
# Needs root (or sudo) only when something must be installed. When another apt
# is at work (an upgrade, another install), it waits up to APT_LOCK_WAIT
# seconds (default 1200) for it to finish.
set -eu

# What `cmake --preset release -DKOLM_TESTS=OFF` and the built tools need.
build_packages="cmake ninja-build g++ libpng-dev libgdal-dev libassimp-dev libmeshoptimizer-dev libopenexr-dev rapidjson-dev"
# What the tests (ctest, the .deb, the clients that open our outputs), the
# fuzzers (clang) and the benchmarks (bench/) need on top (libglm-dev: the
# erosion peer that bench/compare.sh builds beside kolmerode; python-matplotlib-data:
# the real DEM that the measures of terrain are checked on; Slurm's daemons,
# its clients and munge, for the one-node cluster that the world's jobs are
# tested on, and GNU parallel).
test_packages="libgtest-dev libbenchmark-dev clang tmux imagemagick gdal-bin assimp-utils
  man-db dpkg-dev file hyperfine valgrind time blender python3-numpy admesh slic3r unzip openexr
  libglm-dev python-matplotlib-data chromium slurmctld slurmd slurm-client munge parallel"

mode=${1:-test}
case "$mode" in
  build) packages=$build_packages ;;
  test) packages="$build_packages $test_packages" ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing="$missing $package"
done
# Node.js may come from elsewhere than Debian; only a missing npm asks for it.
if [ "$mode" = test ] && ! command -v npm >/dev/null 2>&1; then missing="$missing nodejs npm"; fi

# The npm clients, as tests/package.json and its lock file pin them: each
# package there at its version, or a clean install of them all.
install_clients() {
  [ "$mode" = test ] || return 0
  tests="$(dirname "$0")/../tests"
  if node -e '
    const tests = require("path").resolve(process.argv[1]);
    const wanted = require(tests + "/package.json").dependencies;
    for (const [name, version] of Object.entries(wanted)) {
      const have = require(tests + "/node_modules/" + name + "/package.json").version;
      if (have !== version) process.exit(1);
    }' "$tests" 2>/dev/null; then
    return 0
  fi
  echo "Installing: the clients of tests/package.json (npm, into tests/node_modules)"
  npm ci --prefix "$tests" --no-audit --no-fund --silent
}

if [ -z "$missing" ]; then
  install_clients
  exit 0
fi
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
lock_wait=${APT_LOCK_WAIT:-1200}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# apt-get waits for the dpkg lock by itself (DPkg::Lock::Timeout), but not
# for the locks of the package lists and the download cache: while another
# apt holds one of those, try again every 5 seconds until the deadline.
apt_get() {
  deadline=$(($(date +%s) + lock_wait))
  said=""
  while :; do
    left=$((deadline - $(date +%s)))
    [ "$left" -gt 0 ] || left=0
    if $sudo env LC_ALL=C DEBIAN_FRONTEND=noninteractive \
        apt-get -qq -o DPkg::Lock::Timeout="$left" "$@" 2>"$log"; then
      cat "$log" >&2
      return 0
    fi
    if [ "$left" -eq 0 ] || ! grep -q "Could not get lock" "$log"; then
      cat "$log" >&2
      return 1
    fi
    [ -n "$said" ] || echo "Waiting for another apt to finish"
    said=yes
    sleep 5
  done
}

apt_get update
# shellcheck disable=SC2086
apt_get install -y --no-install-recommends $missing
install_clients
