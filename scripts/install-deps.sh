#!/usr/bin/env bash
# Installs every build and test dependency from Debian 12's packages.
# Idempotent: packages already present are left alone, so running it twice is harmless.
# Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config binutils
  libabsl-dev libgoogle-glog-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpcre2-dev libre2-dev
)
# Sanitizer, fuzzing and leak-check stages use these; a plain build does not.
if [[ "${WITH_HARDENING_DEPS:-0}" == 1 ]]; then
  packages+=(clang llvm libclang-rt-14-dev valgrind)
fi

# The peer benchmark's English prose is made from the word list.
packages+=(wamerican)

# The locale tests and fuzz runs set these as the global C++ locale.
packages+=(locales)
# fg_dask (tools/fg_dask/) runs fg_run over shards on a Dask cluster, on
# Debian's own interpreter. cpack's DEB generator reads the libraries each
# binary links with dpkg-shlibdeps (dpkg-dev), after telling ELF files apart
# with file.
packages+=(python3 python3-dask python3-distributed dpkg-dev file)
# fg_run's manual page is made at build time from its --help.
packages+=(help2man)
# The package test lints the Debian packages.
packages+=(lintian)
# The Python module (python/) is built with pybind11 for Debian's python3;
# its tests run under pytest with pandas and numpy.
packages+=(pybind11-dev python3-pybind11 python3-dev python3-pytest
  python3-pandas python3-numpy)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
if ((${#missing[@]} > 0)); then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Locales the tests run under besides "C" and "C.UTF-8" (glibc's own): a
# UTF-8 one and a single-byte Latin-1 one, where 0xE4 is a letter whose upper
# case is 0xC4; and two whose single bytes read differently again, which a
# fuzz run covers: Turkish Latin-5, where 'I' folds to the dotless 0xFD, and
# KOI8-R, whose Cyrillic letters fill 0xC0-0xFF with upper and lower case
# swapped against Latin-1's order. `locale -a` lists them normalised
# (en_US.utf8, de_DE.iso88591); only the missing ones are generated.
locales=(
  "en_US UTF-8 en_US.utf8"
  "de_DE ISO-8859-1 de_DE.iso88591"
  "tr_TR ISO-8859-9 tr_TR.iso88599"
  "ru_RU KOI8-R ru_RU.koi8r"
)
for entry in "${locales[@]}"; do
  read -r source charmap listed <<<"$entry"
  if ! locale -a 2>/dev/null | grep -qx "$listed"; then
    # localedef exits 1 on mere warnings (e.g. about the charmap); the check
    # after it is what counts.
    "${sudo_cmd[@]}" localedef -i "$source" -f "$charmap" "$source.$charmap" || true
    locale -a | grep -qx "$listed" || {
      echo "install-deps: could not generate locale $source.$charmap" >&2
      exit 1
    }
  fi
done
