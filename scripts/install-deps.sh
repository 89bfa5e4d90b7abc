#!/usr/bin/env bash
# Installs every build and test dependency from Debian 12's packages.
# Idempotent: packages already present are left alone, so running it twice is harmless.
# Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config binutils
  libabsl-dev libgoogle-glog-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpcre2-dev
)
# Sanitizer, fuzzing and leak-check stages use these; a plain build does not.
if [[ "${WITH_HARDENING_DEPS:-0}" == 1 ]]; then
  packages+=(clang llvm libclang-rt-14-dev valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
