#!/usr/bin/env bash
# Installs every Debian package that building, testing, packaging and running the program need.
# Idempotent. With --fuzz also clang, its libFuzzer and sanitizer runtimes and llvm-cov (for scripts/fuzz.sh);
# with --stress also stress-ng (for scripts/acceptance-stress.sh).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config tzdata
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libbluetooth-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus python3-dbusmock python3-dbus python3-gi desktop-file-utils appstream
  dpkg-dev file lintian
  fonts-noto-cjk qt6-translations-l10n
  libmosquitto-dev mosquitto mosquitto-clients qtkeychain-qt6-dev openssl libssl-dev
  xvfb xauth
  libxcb1-dev
  openbox trayer libx11-dev libxtst-dev
  qt6-wayland weston
)
for option in "$@"; do
  case "$option" in
    --fuzz) packages+=(clang libclang-rt-14-dev llvm) ;;
    --stress) packages+=(stress-ng) ;;
    *) echo "setup.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
