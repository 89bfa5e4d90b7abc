#!/usr/bin/env bash
# Installs the dependencies, configures a fresh build directory, builds
# everything and runs the whole test suite.
#
# Usage: scripts/test.sh            (build directory: build-test/)
#        BUILD_DIR=dir scripts/test.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build-test}
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

rm -rf "$build_dir"
cmake -S "$root" -B "$build_dir" -G Ninja
cmake --build "$build_dir" -j "$jobs"
cd "$build_dir"
ctest --output-on-failure -j "$jobs"
