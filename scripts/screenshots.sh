#!/usr/bin/env bash
# Screenshots of the real-time page and the history pages of a measuring simulated meter with
# days of history, and of the settings page in the main window (no meter; a stopped meter at
# firmware 01.00 with its picture; during its firmware update from the build's test image), as
# an X server shows them (Xvfb when there is no display).
#   bash scripts/screenshots.sh [OUTDIR]      (default docs/screenshots; BUILD_DIR overrides build/)
# It waits for the mirror and a minute of real-time readings, so it takes a little over a minute.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=$(realpath -m "${1:-$root/docs/screenshots}")

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target tessun-sim views_screenshots settings_screenshots sim_test_firmware

work=$(mktemp -d)
sim_pid=
stopped_pid=
cleanup() {
  for pid in $sim_pid $stopped_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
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

"$build/sim/tessun-sim" --firmware 01.00 --name "冷蔵庫" --address 025453000002 --seed 8 \
  "unix:$work/stopped.sock" >"$work/stopped.out" &
stopped_pid=$!
for _ in $(seq 100); do
  grep -q '^listening' "$work/stopped.out" 2>/dev/null && break
  sleep 0.1
done

# Runs one screenshot program on the display, or on Xvfb when there is none.
on_display() {
  if [ -n "${DISPLAY:-}" ]; then
    QT_QPA_PLATFORM=xcb "$@"
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$@"
  fi
}

on_display "$build/tests/shell/settings_screenshots" "025453000002=unix:$work/stopped.sock" "$out" \
  "$build/sim/sim-test-firmware.bin"
on_display "$build/tests/views/views_screenshots" "$address=unix:$work/meter.sock" "$out"
