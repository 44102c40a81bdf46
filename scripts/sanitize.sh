#!/usr/bin/env bash
# Builds with AddressSanitizer (leak detection on) and UndefinedBehaviorSanitizer into build-asan/
# (or $SANITIZE_BUILD_DIR) and runs every test there. Each process writes its reports to one
# folder, so the programs that tests start (tessun, tessun-sim) report too; any report fails the
# run. (gcc's UndefinedBehaviorSanitizer writes to the process's standard error instead; its
# reports stop the process, as every check is non-recoverable, and so fail the test.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SANITIZE_BUILD_DIR:-$root/build-asan}
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSUN_SANITIZE=address,undefined >/dev/null
cmake --build "$build" --parallel "$(nproc)"

reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
# The sanitizers share common flags and the last one parsed wins, so both name the same log path.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/report"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/report"

cd "$build"
status=0
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 300 | tee "$build/ctest.log" ||
  status=$?
if compgen -G "$reports/*" >/dev/null; then
  for report in "$reports"/*; do
    echo "=== $(basename "$report")"
    cat "$report"
  done
  echo "sanitizer reports: $(ls "$reports" | wc -l) (see above)"
  # The run's closing lines stay the test summary.
  grep -E '^[0-9]+% tests passed|^Total Test time' "$build/ctest.log" || true
  exit 1
fi
exit "$status"
