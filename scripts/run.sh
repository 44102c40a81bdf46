#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program. Unless TESSUN_METERS is set or
# --real is given, two simulated meters are started for it and stopped when it ends: one
# measuring with three days of history, one stopped with firmware 01.00. The simulated meters
# take the build's test firmware image (TESSUN_FIRMWARE), so a whole update can be watched;
# it is not a meter program and is never used for real meters.
# Usage: scripts/run.sh [--real] [program options, e.g. -hide]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

real=0
args=()
for arg in "$@"; do
  if [ "$arg" = "--real" ]; then real=1; else args+=("$arg"); fi
done

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

sim_pids=()
sim_dir=""
stop_simulators() {
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "$sim_dir" ] && rm -rf "$sim_dir"
}
trap stop_simulators EXIT
trap 'exit 130' INT TERM

# Starts one simulated meter and waits until it accepts connections.
start_simulator() {
  local log=$1
  shift
  "$build/sim/tessun-sim" "$@" >"$log" 2>&1 &
  sim_pids+=($!)
  for _ in $(seq 50); do
    grep -q '^listening ' "$log" && return 0
    kill -0 "${sim_pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "run.sh: the simulator did not start:" >&2
  cat "$log" >&2
  exit 1
}

if [ "$real" -eq 1 ]; then
  unset TESSUN_METERS
elif [ -z "${TESSUN_METERS:-}" ]; then
  sim_dir=$(mktemp -d "${TMPDIR:-/tmp}/tessun-sim.XXXXXX")
  start_simulator "$sim_dir/measuring.log" --measuring --history-days 3 --address 025453000001 \
    "unix:$sim_dir/measuring.sock"
  start_simulator "$sim_dir/stopped.log" --firmware 01.00 --address 025453000002 \
    "unix:$sim_dir/stopped.sock"
  export TESSUN_METERS="025453000001=unix:$sim_dir/measuring.sock;025453000002=unix:$sim_dir/stopped.sock"
  export TESSUN_FIRMWARE="$build/sim/sim-test-firmware.bin"
fi

status=0
"$build/shell/tessun" "${args[@]}" || status=$?
exit "$status"
