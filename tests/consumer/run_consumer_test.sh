#!/usr/bin/env bash
# Installs the built library into a temporary prefix, then configures, builds
# and runs the separate consumer project against that prefix.
#
# Usage: run_consumer_test.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX_COMPILER
set -euo pipefail

build_dir=$1
consumer_source=$2
cxx=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/regex_replace_consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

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
grep -E "libregex_replace\.so => $prefix/" <<<"$libraries" || {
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
