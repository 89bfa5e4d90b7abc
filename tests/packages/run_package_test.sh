#!/usr/bin/env bash
# Builds the Debian packages with `cpack -G DEB` from BUILD_DIR, checks their
# names, dependencies and the library's SONAME, what Debian asks of every
# package (copyright, changelog, ldconfig by trigger, lintian clean),
# unpacks them with `dpkg-deb -x` into a temporary root and serves three
# hosts from there: the
# CMake consumer project (find_package), a host built with nothing but
# pkg-config, and the packaged fg_run over the packaged plug-in; and the
# packaged Python module, where it is built.
#
# Usage: run_package_test.sh BUILD_DIR SOURCE_DIR CXX_COMPILER LIBDIR
# (LIBDIR: the packages' library directory under /usr, lib/x86_64-linux-gnu)
set -euo pipefail

build_dir=$1
source_dir=$2
cxx=$3
deb_libdir=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/regex_replace_packages.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# -B keeps the packages and cpack's staging out of the build tree.
(cd "$build_dir" && cpack -G DEB -B "$work/debs") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}

# --- 1. three packages, named as Debian names them ------------------------
declare -A deb=()
for file in "$work"/debs/*.deb; do
  package=$(dpkg-deb -f "$file" Package)
  form=${package}_$(dpkg-deb -f "$file" Version)_$(dpkg-deb -f "$file" Architecture).deb
  [[ $(basename "$file") == "$form" ]] || fail "$(basename "$file") is not named $form"
  deb[$package]=$file
done
packages_expected=(libregex-replace1 libregex-replace-dev fg-run)
# The Python module's package, where the module is built.
python_module=0
if grep -qx 'REGEX_REPLACE_BUILD_PYTHON:BOOL=ON' "$build_dir/CMakeCache.txt"; then
  python_module=1
  packages_expected+=(python3-regex-replace)
fi
for package in "${packages_expected[@]}"; do
  [[ -n ${deb[$package]:-} ]] || fail "no package $package in: $(ls "$work/debs")"
done
((${#deb[@]} == ${#packages_expected[@]})) ||
  fail "expected ${packages_expected[*]}, got: ${!deb[*]}"
((failures == 0)) || exit 1

# --- 2. dependencies -------------------------------------------------------
# Depends must name every package in $2... (a name, optionally with a
# version relation after it).
expect_depends() {
  local package=$1 depends name
  shift
  depends=$(dpkg-deb -f "${deb[$package]}" Depends)
  for name in "$@"; do
    grep -Eq "(^|, )$name( \(|,|$)" <<<"$depends" ||
      fail "$package does not depend on $name (Depends: $depends)"
  done
}
version=$(dpkg-deb -f "${deb[libregex-replace1]}" Version)
expect_depends libregex-replace1 libabsl20220623 libgoogle-glog0v6 libpcre2-8-0 libre2-9 libstdc\\+\\+6
expect_depends libregex-replace-dev libabsl-dev
expect_depends libregex-replace-dev "libregex-replace1 \\(= $version\\)"
expect_depends fg-run libabsl20220623
if ((python_module)); then
  expect_depends python3-regex-replace "libregex-replace1 \\(= $version\\)" python3
fi
dpkg-deb -I "${deb[libregex-replace1]}" shlibs 2>/dev/null |
  grep -q '^libregex_replace 1 libregex-replace1' ||
  fail "libregex-replace1 has no shlibs entry for libregex_replace 1"

# --- 3. the files: library and SONAME, the development link, fg_run ---------
root=$work/root
for file in "${deb[@]}"; do dpkg-deb -x "$file" "$root"; done
libdir=$root/usr/$deb_libdir
contents() { dpkg-deb -c "${deb[$1]}" | awk '{print $6}'; }
grep -qx "./usr/$deb_libdir/libregex_replace.so.1" <(contents libregex-replace1) ||
  fail "libregex-replace1 lacks usr/$deb_libdir/libregex_replace.so.1"
grep -qx "./usr/$deb_libdir/libregex_replace.so" <(contents libregex-replace-dev) ||
  fail "libregex-replace-dev lacks the libregex_replace.so link"
grep -qx "./usr/bin/fg_run" <(contents fg-run) || fail "fg-run lacks usr/bin/fg_run"
soname=$(readelf -d "$libdir/libregex_replace.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == libregex_replace.so.1 ]] || fail "SONAME is '$soname', not libregex_replace.so.1"
# Stripped for the package, the library keeps the dynamic symbol table it
# was built with (tests/symbols/ checks that one).
exports() { nm -D --defined-only "$1" | awk '{print $NF}' | sort; }
cmp -s <(exports "$libdir/libregex_replace.so.1") \
  <(exports "$build_dir/libregex_replace.so") ||
  fail "the packaged library's exports differ from the built library's"
# --- 3b. what Debian asks of every package ---------------------------------
for package in "${!deb[@]}"; do
  for doc in copyright changelog.gz; do
    grep -qx "./usr/share/doc/$package/$doc" <(contents "$package") ||
      fail "$package lacks usr/share/doc/$package/$doc"
  done
  [[ $(dpkg-deb -f "${deb[$package]}" Maintainer) != *root@localhost* ]] ||
    fail "$package has the maintainer root@localhost"
done
# ldconfig runs by trigger, not from maintainer scripts.
control=$work/control
dpkg-deb -e "${deb[libregex-replace1]}" "$control"
grep -qx "activate-noawait ldconfig" "$control/triggers" 2>/dev/null ||
  fail "libregex-replace1 declares no ldconfig trigger"
! grep -qs ldconfig "$control/postinst" "$control/postrm" ||
  fail "libregex-replace1 calls ldconfig from a maintainer script"
# The -dev package holds the host interface only.
dev_headers=$(contents libregex-replace-dev | grep '^\./usr/include/.*\.h$' || true)
grep -q "/fg/feature_op.h$" <<<"$dev_headers" || fail "libregex-replace-dev lacks fg/feature_op.h"
! grep -q "custom_ops" <<<"$dev_headers" ||
  fail "libregex-replace-dev ships the operator's own headers: $(grep custom_ops <<<"$dev_headers" | head -3)"
grep -qx "./usr/share/man/man1/fg_run.1.gz" <(contents fg-run) ||
  fail "fg-run lacks its manual page"
if command -v lintian >/dev/null; then
  # Errors and warnings fail the test; informational tags do not.
  lint_status=0
  lintian --fail-on error,warning "${deb[@]}" >"$work/lintian.log" 2>&1 || lint_status=$?
  grep -v "root privileges" "$work/lintian.log" >&2 || true
  ((lint_status == 0)) || fail "lintian reports errors or warnings (above)"
else
  echo "-- lintian is not installed: the packages are not linted" >&2
fi
((failures == 0)) || exit 1

# --- 4. hosts served from the unpacked root --------------------------------
echo "-- CMake consumer (find_package) against $root/usr"
bash "$source_dir/tests/consumer/run_consumer_test.sh" --installed "$root/usr" \
  "$source_dir/tests/consumer" "$cxx"

# The .pc file states prefix=/usr, as an installed package must; the test
# moves that prefix into the unpacked root, which relocates the package's
# own paths and nothing else (abseil's modules still come from /usr).
pc_dir=$libdir/pkgconfig
[[ $(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=prefix regex_replace) == /usr ]] ||
  fail "regex_replace.pc does not state prefix=/usr"
echo "-- pkg-config host against $root/usr"
bash "$source_dir/tests/packages/run_pkg_config_host.sh" "$pc_dir" "$libdir" "$cxx" \
  --define-variable=prefix="$root/usr"

echo "-- packaged fg_run over the packaged plug-in"
expected=$'["5551234567"]\n["15559876543"]\n["5550100","5550199"]\n[""]\n[]'
actual=$("$root/usr/bin/fg_run" run --plugin "$libdir/libregex_replace.so.1" \
  --op RegexReplace --config "$source_dir/examples/phone_digits.json" \
  "$source_dir/examples/phone_digits.jsonl")
[[ $actual == "$expected" ]] || fail "packaged fg_run printed: $actual"

if ((python_module)); then
  echo "-- packaged Python module over the packaged library"
  module_dir=$root/usr/lib/python3/dist-packages
  actual=$(cd "$work" && PYTHONPATH=$module_dir LD_LIBRARY_PATH=$libdir \
    /usr/bin/python3 -c 'import regex_replace
print(regex_replace.__file__)
print(regex_replace.RegexReplace("[^0-9]+")(["(555) 123-4567", None]))')
  [[ $actual == "$module_dir/"*$'\n'"['5551234567', None]" ]] ||
    fail "packaged Python module printed: $actual"
fi

((failures == 0)) || exit 1
echo "packages: $(cd "$work/debs" && echo *.deb) build and serve their hosts"
