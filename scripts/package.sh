#!/usr/bin/env bash
# Builds the Debian package velmor-tessun_VERSION_ARCH.deb in a clean build folder
# (build-package/, or $BUILD_DIR) and prints its path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-package}

"$root/scripts/setup.sh"
rm -rf "$build"
# Only what the package holds is built; the tests are not.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" --parallel 8 --target tessun tessun-sim tessun_data
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/velmor-tessun_*.deb
