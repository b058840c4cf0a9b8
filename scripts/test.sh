#!/usr/bin/env bash
# Runs every test: the unit, host-level and editor tests; the validation
# suite's quick mode; the same under AddressSanitizer with
# UndefinedBehaviorSanitizer (with the validation soak); the concurrency
# stress tests under ThreadSanitizer; the MIDI reader fuzzer for a bounded
# time; and the Windows builds under wine. Each stage reports; the script fails when
# any stage failed. Set KAVO_SKIP_WINDOWS=1 or KAVO_SKIP_FUZZ=1 to leave
# those stages out on a workstation.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
# Only the sanitizer builds read these.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
passed=0
failed=0
failures=()

stage() {
  local name=$1
  shift
  echo "=== ${name}"
  local start=$SECONDS
  if "$@"; then
    passed=$((passed + 1))
    echo "=== ${name}: ok ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "=== ${name}: FAILED ($((SECONDS - start)) s)"
  fi
}

configure_and_build() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja -DKAVO_WERROR=ON -DKAVO_BUILD_TESTS=ON "$@" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}

run_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --no-tests=error --output-on-failure --timeout 600 -j "$jobs" "$@"
}

check_format() {
  command -v clang-format >/dev/null || { echo "clang-format is not installed"; return 1; }
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
}

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  stage "source format" check_format
fi
stage "build" configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Tests that start a JACK server or run a DAW take their time from the
# machine's real clock: they run one at a time, after the parallel ones, so
# that a loaded machine does not starve them.
servers='standalone-jack|ardour'
stage "tests" run_ctest build -LE "validation|${servers}"
stage "tests with audio servers and a DAW (one at a time)" run_ctest build -L "${servers}" -j 1
stage "validation suite (quick mode)" run_ctest build -L validation

stage "build (address and undefined-behaviour sanitizers)" \
  configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVO_SANITIZE=address -DKAVO_BUILD_BENCH=OFF
stage "tests (address and undefined-behaviour sanitizers)" run_ctest build-asan -LE "stress|xvfb|${servers}"
stage "tests with audio servers (sanitizers, one at a time)" run_ctest build-asan -L "${servers}" -LE xvfb -j 1

stage "build (thread sanitizer)" \
  configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVO_SANITIZE=thread -DKAVO_BUILD_BENCH=OFF
stage "stress test (thread sanitizer)" run_ctest build-tsan -L stress

if [ "${KAVO_SKIP_FUZZ:-0}" != 1 ] && [ -x tests/fuzz/run.sh ]; then
  stage "MIDI reader fuzzer" tests/fuzz/run.sh
fi

if [ "${KAVO_SKIP_WINDOWS:-0}" != 1 ] && [ -f .ci/windows.sh ]; then
  stage "Windows builds under wine" bash .ci/windows.sh
fi

if [ ${#failures[@]} -gt 0 ]; then
  printf 'failed stage: %s\n' "${failures[@]}"
fi
echo "stages: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
