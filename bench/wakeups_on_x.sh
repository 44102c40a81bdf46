#!/bin/bash
# Runs bench_wakeups on a real X server (Xvfb with the openbox window manager) instead of the
# offscreen platform: there the window's paints go to the server, and its event reader wakes
# for what comes back.
#   bash bench/wakeups_on_x.sh BUILD/bench/bench_wakeups [benchmark options...]
set -euo pipefail
program=$1
shift
folder=$(mktemp -d)
cleanup() {
    [[ -n ${wm:-} ]] && kill "$wm" 2>/dev/null
    [[ -n ${server:-} ]] && kill "$server" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$folder"
}
trap cleanup EXIT
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$folder/xvfb.log" 2>&1 &
server=$!
read -r -t 10 number <&3
exec 3<&-
export DISPLAY=":$number"
openbox --sm-disable >"$folder/openbox.log" 2>&1 &
wm=$!
sleep 1  # openbox takes the screen well within this; the window is made later still
QT_QPA_PLATFORM=xcb "$program" "$@"
