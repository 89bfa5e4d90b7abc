#!/usr/bin/env bash
# Builds pkg_config_host.cc with nothing but
# `pkg-config --cflags --libs regex_replace`, reading regex_replace.pc from
# PC_DIR, checks that it loads libregex_replace.so.1 from LIB_DIR, and runs
# it. Further arguments go to pkg-config (e.g. --define-variable=...).
#
# Usage: run_pkg_config_host.sh PC_DIR LIB_DIR CXX_COMPILER [PKG_CONFIG_ARGS...]
set -euo pipefail

pc_dir=$1
lib_dir=$2
cxx=$3
shift 3
source=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/pkg_config_host.cc

work=$(mktemp -d "${TMPDIR:-/tmp}/regex_replace_pkg_config.XXXXXX")
trap 'rm -rf "$work"' EXIT

# PKG_CONFIG_PATH comes before the system's directories, which still
# provide abseil's modules.
flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config "$@" --cflags --libs regex_replace)
# shellcheck disable=SC2086  # the flags are words
"$cxx" -o "$work/host" "$source" $flags

# The library is not in the loader's default directories here, as it would
# be once the package is installed.
libraries=$(LD_LIBRARY_PATH=$lib_dir ldd "$work/host")
grep -E "libregex_replace\.so\.1 => $lib_dir/" <<<"$libraries" || {
  echo "FAIL: the pkg-config host does not load libregex_replace.so.1 from $lib_dir" >&2
  echo "pkg-config: $flags" >&2
  echo "$libraries" >&2
  exit 1
}
LD_LIBRARY_PATH=$lib_dir "$work/host"
