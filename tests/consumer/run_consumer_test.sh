#!/usr/bin/env bash
# Installs the built library into a temporary prefix, then configures, builds
# and runs the separate consumer project against that prefix. With
# --installed, the library is already installed under PREFIX (the Debian
# packages' test unpacks them there).
#
# Usage: run_consumer_test.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX_COMPILER
#        run_consumer_test.sh --installed PREFIX CONSUMER_SOURCE_DIR CXX_COMPILER
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/regex_replace_consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [[ $1 == --installed ]]; then
  prefix=$2
  shift 2
else
  prefix=$work/prefix
  cmake --install "$1" --prefix "$prefix" >/dev/null
  shift
fi
consumer_source=$1
cxx=$2

# Debug: no inlining, so every fs_map member the consumer uses is a call into
# the library's exported copy (checked below).
cmake -S "$consumer_source" -B "$work/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/build" -j 2 >/dev/null

consumer=$work/build/consumer

# It must run on the installed library and on Debian's shared abseil.
libraries=$(ldd "$consumer")
grep -E "libregex_replace\.so\.1 => $prefix/" <<<"$libraries" || {
  echo "FAIL: consumer does not load the installed libregex_replace" >&2
  echo "$libraries" >&2
  exit 1
}
grep -E 'libabsl_hash\.so\.20220623 => /(usr/)?lib/' <<<"$libraries" || {
  echo "FAIL: consumer does not load Debian's shared abseil hash library" >&2
  echo "$libraries" >&2
  exit 1
}

# The lookups must go to the library's instantiation, not a local copy.
imports=$(nm -D --undefined-only "$consumer" | awk '{print $NF}' | c++filt)
for member in 'getHash(std::basic_string_view' 'count(long const&)' \
  'at(long const&)' 'operator[](long const&)'; do
  if ! grep -F "fs_map<std::basic_string_view<char, std::char_traits<char> >, int>::$member" \
    <<<"$imports" >/dev/null; then
    echo "FAIL: consumer does not import fs_map<string_view, int>::$member" >&2
    exit 1
  fi
done

"$consumer"

# An install of the tree also carries a pkg-config file, which finds its
# prefix from its own location.
if [[ $prefix == "$work/prefix" ]]; then
  pc_dir=$(dirname "$(find "$prefix" -name regex_replace.pc)")
  bash "$(dirname "${BASH_SOURCE[0]}")/../packages/run_pkg_config_host.sh" \
    "$pc_dir" "$(dirname "$pc_dir")" "$cxx"
fi
