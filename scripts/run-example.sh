#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in and its tools, then loads the
# plug-in the way a host does, prints the operators it registers and runs the
# phone-number example through fg_run.
#
# Usage: scripts/run-example.sh      (build directory: build/)
#        BUILD_DIR=dir scripts/run-example.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target regex_replace list_ops fg_run

echo "Operators registered by $build_dir/libregex_replace.so:"
"$build_dir/tools/list_ops" "$build_dir/libregex_replace.so"

echo
echo "examples/phone_digits.jsonl through RegexReplace (examples/phone_digits.json):"
"$build_dir/fg_run" run --plugin "$build_dir/libregex_replace.so" \
  --op RegexReplace --config "$root/examples/phone_digits.json" \
  "$root/examples/phone_digits.jsonl"
