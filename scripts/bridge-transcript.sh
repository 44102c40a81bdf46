#!/usr/bin/env bash
# What a broker receives from the bridge with two simulated meters, one measuring and one stopped: a private
# Mosquitto broker on a free loopback port, `mosquitto_sub -v -t '#'` on it, two tessun-sim
# meters, and the bridge publishing them for a few seconds. Prints the subscriber's lines.
#   bash scripts/bridge-transcript.sh [SECONDS]      (default 12; BUILD_DIR overrides build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
seconds=${1:-12}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target tessun-sim bridge_transcript >/dev/null
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A port that nothing answers on (mosquitto cannot bind port 0).
port=
for candidate in $(shuf -i 20000-60000 -n 50); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "no free port" >&2; exit 1; }
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nuser %s\n' "$port" "$(id -un)" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/broker.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

mosquitto_sub -h 127.0.0.1 -p "$port" -v -t '#' >"$work/sub.txt" &
pids+=($!)

start_meter() {
  local name=$1 address=$2 socket=$3 seed=$4; shift 4
  "$build/sim/tessun-sim" "$@" --history-days 1 --seed "$seed" --address "$address" --name "$name" \
    "unix:$socket" >"$work/$address.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do grep -q '^listening' "$work/$address.out" && return 0; sleep 0.1; done
  echo "the simulator did not start" >&2; exit 1
}
start_meter "冷蔵庫" 025453000001 "$work/m1" 3 --measuring
start_meter "洗濯機" 025453000002 "$work/m2" 8

mkdir -p "$work/config/Velmor"
printf '[MQTT]\nHOST=127.0.0.1\nPORT=%s\n' "$port" >"$work/config/Velmor/Velmor Tessun.conf"
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  TESSUN_METERS="025453000001=unix:$work/m1;025453000002=unix:$work/m2" \
  "$build/tests/bridge/bridge_transcript" "$seconds"
sleep 0.5
cat "$work/sub.txt"
