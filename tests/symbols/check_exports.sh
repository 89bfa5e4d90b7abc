#!/usr/bin/env bash
# Checks the binary interface of the built plug-in:
#  1. the dynamic symbol table defines exactly the names in the expected list
#     (imports are not the library's own and are ignored);
#  2. the library's own calls to the fg::PluginRegistry statics go through
#     the PLT, so a host that defines the same symbols receives them;
#  3. the library was not linked with -Bsymbolic (which would bind those
#     calls, and abseil's hash seed, inside the library).
#
# Usage: check_exports.sh LIBRARY EXPECTED_LIST
set -euo pipefail

lib=$1
expected_list=$2
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- 1. exported set -------------------------------------------------------
defined=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort -u)
expected=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$expected_list" |
  sort -u)

missing=$(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$defined"))
unexpected=$(comm -13 <(printf '%s\n' "$expected") <(printf '%s\n' "$defined"))
if [[ -n $missing ]]; then
  fail "expected exports missing from $lib:"
  printf '  %s\n' $missing | c++filt >&2
fi
if [[ -n $unexpected ]]; then
  fail "unexpected exports in $lib:"
  printf '  %s\n' $unexpected | c++filt >&2
fi

# --- 2. calls to the registry statics go through the PLT -------------------
readonly get_registry=_ZN2fg14PluginRegistry11getRegistryB5cxx11Ev
readonly get_create_func=_ZN2fg14PluginRegistry13getCreateFuncERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE
readonly register_plugin=_ZN2fg14PluginRegistry14registerPluginERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPFPNS_10IFeatureOPEvE

disassembly=$(objdump -d --no-show-raw-insn "$lib")

# Prints the instructions of one function (its hot part, not .cold clones).
function_body() {
  awk -v label="<$1>:" '
    $2 == label { inside = 1; next }
    inside && /^[0-9a-f]+ <.*>:$/ { exit }
    inside' <<<"$disassembly"
}

# Fails unless function $1 calls (or tail-calls) $2 through the PLT.
expect_plt_call() {
  local body
  body=$(function_body "$1")
  if [[ -z $body ]]; then
    fail "function $1 not found in the disassembly"
  elif ! grep -Eq "(call|jmp)[[:space:]]+[0-9a-f]+ <$2@plt>" <<<"$body"; then
    fail "$(c++filt "$1") does not call $(c++filt "$2") through the PLT"
  fi
}

expect_plt_call "$register_plugin" "$get_registry"
expect_plt_call "$get_create_func" "$get_registry"
expect_plt_call get_register_names "$get_registry"
expect_plt_call get_plugin_creator "$get_create_func"

# No call anywhere (operator registrations included) may bind a registry
# static directly; -Bsymbolic-functions leaves no dynamic tag but shows here.
for callee in "$get_registry" "$get_create_func" "$register_plugin"; do
  if grep -Eq "(call|jmp)[[:space:]]+[0-9a-f]+ <$callee>" <<<"$disassembly"; then
    fail "a direct (non-PLT) call to $(c++filt "$callee") exists"
  fi
done

# --- 3. no symbolic binding ------------------------------------------------
dynamic=$(readelf -d "$lib")
if grep -Eq '\(SYMBOLIC\)|FLAGS.*SYMBOLIC' <<<"$dynamic"; then
  fail "$lib was linked with -Bsymbolic (DT_SYMBOLIC / DF_SYMBOLIC set)"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "exports: $(wc -l <<<"$defined") defined symbols as expected;" \
  "registry calls go through the PLT; no symbolic binding"
