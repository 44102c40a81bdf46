#!/usr/bin/env bash
# Screenshots of the real-time page and the history pages of a measuring simulated meter with
# days of history, as an X server shows them (Xvfb when there is no display).
#   bash scripts/screenshots.sh [OUTDIR]      (default docs/screenshots; BUILD_DIR overrides build/)
# It waits for the mirror and a minute of real-time readings, so it takes a little over a minute.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=$(realpath -m "${1:-$root/docs/screenshots}")

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target tessun-sim views_screenshots

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$build/sim/tessun-sim" --history-days 40 --measuring --seed 7 "unix:$work/meter.sock" >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do
  grep -q '^listening' "$work/sim.out" 2>/dev/null && break
  sleep 0.1
done
address=$(awk '/^listening/ { print $3; exit }' "$work/sim.out")
[ -n "$address" ] || { echo "the simulator did not start" >&2; exit 1; }

shoot=("$build/tests/views/views_screenshots" "$address=unix:$work/meter.sock" "$out")
if [ -n "${DISPLAY:-}" ]; then
  QT_QPA_PLATFORM=xcb "${shoot[@]}"
else
  xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "${shoot[@]}"
fi
