#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the program need. Idempotent.
# With --fuzz also clang, its libFuzzer and sanitizer runtimes and llvm-cov (for scripts/fuzz.sh).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config tzdata
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libbluetooth-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus python3-dbusmock desktop-file-utils
  fonts-noto-cjk
  xvfb xauth
)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev llvm)
fi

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
