#!/usr/bin/env bash
# Runs the acceptance tests N times (default 10) while stress-ng keeps every CPU busy, as on a
# developer's machine that builds something else beside CI; stops at the first failing run.
# Usage: acceptance-stress.sh [N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
"$root/scripts/setup.sh" --stress
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}

stress-ng --cpu "$(nproc)" --quiet &
stress_pid=$!
trap 'kill "$stress_pid" 2>/dev/null; wait "$stress_pid" 2>/dev/null || true' EXIT

start=$SECONDS
for run in $(seq 1 "$runs"); do
  echo "acceptance run $run of $runs beside stress-ng --cpu $(nproc)"
  if ! (cd "$build/tests/acceptance" &&
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 300); then
    echo "acceptance run $run of $runs failed after $((SECONDS - start)) s" >&2
    exit 1
  fi
done
echo "$runs acceptance runs passed beside stress-ng in $((SECONDS - start)) s"
