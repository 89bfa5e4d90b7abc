#!/usr/bin/env bash
# Hardening stages: sanitizers, fuzzing and a leak check. Any finding fails.
#
#   scripts/hardening.sh [asan] [tsan] [fuzz] [leak]    (no argument: all four)
#
#   asan  ASan + UBSan build (gcc) of the library and every test; ctest.
#   tsan  TSan build (gcc); the operator test binary, whose concurrency suites
#         share one operator between threads and look creators up at once,
#         and fg_run's end-to-end tests, which run its threads.
#   fuzz  libFuzzer targets (clang, ASan + UBSan), FUZZ_SECONDS each (60).
#   leak  the host-style dlopen tests and the reload test of the normal build
#         ($BUILD_DIR as for scripts/test.sh, default build-test/) under
#         valgrind memcheck.
#
# Environment: HARDENING_DIR (build trees, default build-hardening/),
# HARDENING_JOBS (ninja -j, default 2), FUZZ_SECONDS, FUZZ_TIMEOUTS_FATAL.
# Needs the packages of WITH_HARDENING_DEPS=1 scripts/install-deps.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${HARDENING_DIR:-$root/build-hardening}
jobs=${HARDENING_JOBS:-2}
fuzz_seconds=${FUZZ_SECONDS:-60}
plain_build=${BUILD_DIR:-$root/build-test}
# libstdc++'s std::regex backtracks without limit, so a fuzzed pattern such
# as 'a***' can take exponential time on a short text. Such timeouts are
# reported and their inputs kept, but fail the run only when this is 1.
timeouts_fatal=${FUZZ_TIMEOUTS_FATAL:-0}

# Sanitizer builds use -O1: accurate reports, short builds. Benchmarks
# measure nothing useful there.
no_bench=(-DREGEX_REPLACE_BUILD_BENCHMARKS=OFF)
with_tests=(-DREGEX_REPLACE_BUILD_TESTS=ON -DREGEX_REPLACE_BUILD_TOOLS=ON)

say() { printf '\n== hardening: %s\n' "$*"; }

configure() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None "$@" >/dev/null
}

build() {
  nice -n 10 ninja -C "$@" -j"$jobs"
}

stage_asan() {
  say "ASan + UBSan: build and ctest"
  local dir=$out/asan
  configure "$dir" -DREGEX_REPLACE_SANITIZE=address,undefined \
    "-DCMAKE_CXX_FLAGS=-O1 -g1" "${with_tests[@]}" "${no_bench[@]}"
  build "$dir"
  # Left out: the valgrind runs (valgrind cannot run an ASan binary), the
  # install consumer and the Debian packages' hosts (an uninstrumented host
  # cannot load an ASan library), fg_dask's test (a Python program driving
  # fg_run, whose own tests run here), and the long differential fuzzer
  # entries, which run below on fewer patterns: under ASan they would take
  # most of CI's time.
  local asan_options=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1
  ASAN_OPTIONS=$asan_options UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$jobs" \
      -E '(_under_valgrind|^install_consumer|^debian_packages|^fg_dask_test|^regex_replace_fuzz_.*)$'
  say "ASan + UBSan: differential fuzzer, C and Latin-1"
  ASAN_OPTIONS=$asan_options UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/tools/regex_replace_fuzz" --seed=20240601 --patterns=1500 \
      --texts=6 --formats=4 --long-texts=3 --locale=C,de_DE.ISO-8859-1
}

stage_tsan() {
  say "TSan: operator tests, concurrency suites included; fg_run's threads"
  local dir=$out/tsan
  configure "$dir" -DREGEX_REPLACE_SANITIZE=thread "-DCMAKE_CXX_FLAGS=-O1 -g1" \
    "${with_tests[@]}" "${no_bench[@]}"
  build "$dir" regex_replace_test fg_run_test
  # Reports go to files: the tests capture stderr, which would swallow them.
  rm -f "$out"/tsan-report.*
  local rc=0
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp:log_path=$out/tsan-report" \
    "$dir/tests/operator/regex_replace_test" --gtest_brief=1 || rc=$?
  # fg_run_test runs the sanitized fg_run as a subprocess, which inherits
  # TSAN_OPTIONS and reports to the same files.
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp:log_path=$out/tsan-report" \
    "$dir/tests/fg_run/fg_run_test" --gtest_brief=1 || rc=$?
  if compgen -G "$out/tsan-report.*" >/dev/null; then
    cat "$out"/tsan-report.*
    rc=1
  fi
  return "$rc"
}

# Runs one fuzz target for fuzz_seconds in total. A timeout ends a libFuzzer
# run with exit code 70: an input over 5 s, which a runaway pattern reaches
# under ASan before the matcher's step budget ends it (0.7 s of work
# unsanitized, per start position). Unless timeouts are fatal, the run is
# resumed for the time that is left. Every other non-zero exit is a
# finding.
run_fuzzer() {
  local target=$1 dir=$2
  local corpus=$out/fuzz-corpus/$target artifacts=$out/fuzz-artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  local deadline=$((SECONDS + fuzz_seconds)) timeouts=0 rc
  while ((SECONDS < deadline)); do
    rc=0
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      nice -n 10 "$dir/fuzz/$target" "$corpus" "$root/fuzz/corpus/$target" \
      -max_total_time=$((deadline - SECONDS)) -timeout=5 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 \
      >"$out/fuzz-$target.log" 2>&1 || rc=$?
    if ((rc == 0)); then
      break
    elif ((rc == 70 && timeouts_fatal == 0)); then
      timeouts=$((timeouts + 1))
      grep -a -m1 'Test unit written to' "$out/fuzz-$target.log" || true
    else
      grep -a -v -E '^ +#[0-9]+ |Symbolizer buffer too small' \
        "$out/fuzz-$target.log" | tail -n 40
      echo "hardening: $target failed (exit $rc); inputs in $artifacts" >&2
      return 1
    fi
  done
  grep -a -E '^(Done|stat::number_of_executed_units)' "$out/fuzz-$target.log" | tail -n 1 || true
  if ((timeouts > 0)); then
    echo "hardening: $target: $timeouts slow input(s), inputs in $artifacts (not fatal: FUZZ_TIMEOUTS_FATAL=0)"
  fi
}

stage_fuzz() {
  say "libFuzzer targets, ${fuzz_seconds}s each"
  local dir=$out/fuzz
  configure "$dir" -DCMAKE_CXX_COMPILER=clang++ -DREGEX_REPLACE_BUILD_FUZZERS=ON \
    -DREGEX_REPLACE_SANITIZE=address,undefined "-DCMAKE_CXX_FLAGS=-O1 -gline-tables-only" \
    -DREGEX_REPLACE_BUILD_TESTS=OFF -DREGEX_REPLACE_BUILD_TOOLS=OFF "${no_bench[@]}"
  build "$dir" fuzzers
  local target failed=0
  for target in initialize_fuzzer rows_fuzzer fs_map_fuzzer; do
    echo "-- $target"
    run_fuzzer "$target" "$dir" || failed=1
  done
  return "$failed"
}

stage_leak() {
  say "leak check: host-style tests under valgrind memcheck"
  if [[ ! -f $plain_build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$plain_build" -G Ninja >/dev/null
  fi
  build "$plain_build" host_dlopen_test regex_replace_dlopen_test \
    regex_replace_reload_test
  local test
  for test in host_dlopen_test operator/regex_replace_dlopen_test \
    operator/regex_replace_reload_test; do
    echo "-- $test"
    valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
      --errors-for-leak-kinds=definite,indirect --error-exitcode=1 \
      --keep-debuginfo=yes --suppressions="$root/scripts/valgrind.supp" \
      --quiet "$plain_build/tests/$test" --gtest_brief=1
  done
}

stages=("$@")
if ((${#stages[@]} == 0)); then stages=(asan tsan fuzz leak); fi
WITH_HARDENING_DEPS=1 bash "$root/scripts/install-deps.sh"
mkdir -p "$out"
for stage in "${stages[@]}"; do
  case $stage in
    asan | tsan | fuzz | leak) "stage_$stage" ;;
    *)
      echo "hardening: unknown stage '$stage' (asan, tsan, fuzz, leak)" >&2
      exit 2
      ;;
  esac
done
say "all stages passed: ${stages[*]}"
