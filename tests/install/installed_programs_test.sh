#!/usr/bin/env bash
# The installed programs work from their prefix: --version and --help (each option also in the
# man page), --list-meters on a meter of the installed simulator, and the menu entry and the
# headless service's user unit start the program that is installed beside them, and the service
# finds the bridge's module.
#   installed_programs_test.sh PREFIX APP_ID VERSION
set -euo pipefail
prefix=$1
app_id=$2
version=$3

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Waits up to ten seconds for a file to appear.
wait_for() {
  for _ in $(seq 100); do
    [ -e "$1" ] && [ -s "$1" -o -S "$1" ] && return 0
    sleep 0.1
  done
  fail "$2"
}

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY TESSUN_METERS QT_QPA_PLATFORM

out=$("$prefix/bin/tessun" --version) || fail "tessun --version exits $?"
[ "$out" = "Velmor Tessun $version" ] || fail "tessun --version prints '$out'"
# Qt's own options are Qt's, also where the program only prints.
out=$("$prefix/bin/tessun" -platform offscreen --version) || fail "tessun -platform offscreen --version exits $?"
[ "$out" = "Velmor Tessun $version" ] || fail "tessun -platform offscreen --version prints '$out'"

# Every option that --help names is in the man page.
for program in tessun tessun-sim; do
  help=$("$prefix/bin/$program" --help) || fail "$program --help exits $?"
  page=$(zcat "$prefix/share/man/man1/$program.1.gz" | sed 's/\\-/-/g')
  options=$(grep -oE -- '(^|[ ,])--?[a-z][-a-z]*' <<<"$help" | tr -d ' ,' | sort -u)
  [ -n "$options" ] || fail "$program --help names no option"
  for option in $options; do
    grep -qE -- "(^|[^-a-z])$option([^-a-z]|\$)" <<<"$page" || fail "$program.1 does not name $option"
  done
done

"$prefix/bin/tessun-sim" --address 025453000007 "unix:$work/meter.sock" >"$work/sim.out" &
pids+=($!)
wait_for "$work/sim.out" "tessun-sim did not start"
read -r word endpoint address <"$work/sim.out"
[ "$word $address" = "listening 025453000007" ] || fail "tessun-sim printed '$(cat "$work/sim.out")'"
export TESSUN_METERS="$address=$endpoint"
out=$("$prefix/bin/tessun" --list-meters) || fail "tessun --list-meters exits $?"
[ "$out" = "$address	QUORVINE1($address)" ] || fail "tessun --list-meters prints '$out'"

# With a broker named, the installed service runs the bridge from its installed module.
mkdir -p "$XDG_CONFIG_HOME/Velmor"
printf '[MQTT]\nHOST=127.0.0.1\nPORT=1\n' >"$XDG_CONFIG_HOME/Velmor/Velmor Tessun.conf"
"$prefix/bin/tessun" --headless 2>"$work/headless.err" &
headless=$!
for _ in $(seq 100); do
  grep -q "tessun: MQTT:" "$work/headless.err" && break
  sleep 0.1
done
kill "$headless"
wait "$headless" || true
grep -q "tessun: MQTT: no connection to 127.0.0.1" "$work/headless.err" ||
  fail "the installed service ran no bridge: $(cat "$work/headless.err")"
rm "$XDG_CONFIG_HOME/Velmor/Velmor Tessun.conf"

entry=$prefix/share/applications/$app_id.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "\"$prefix/bin/tessun\"" ] || fail "the menu entry runs '$exec_line'"
unit=$prefix/share/systemd/user/tessun-headless.service
unit_exec=$(sed -n 's/^ExecStart=//p' "$unit")
[ "$unit_exec" = "$prefix/bin/tessun --headless" ] || fail "the headless unit runs '$unit_exec'"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the menu entry's icon '$icon' is not installed"
# Started as the menu starts it, the program runs as the first instance and takes hand-overs.
QT_QPA_PLATFORM=offscreen "$prefix/bin/tessun" &
pids+=($!)
wait_for "$XDG_RUNTIME_DIR/CTessunApp" "the program of the menu entry did not start"
kill -0 "${pids[-1]}" || fail "the program of the menu entry ended"
