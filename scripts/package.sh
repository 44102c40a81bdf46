#!/usr/bin/env bash
# Builds the Debian package velmor-tessun_VERSION-REVISION_ARCH.deb in a clean build folder
# (build-package/, or $BUILD_DIR) with the distribution's hardening flags, checks the programs'
# hardening and the package with lintian (an error fails), and prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-package}

"$root/scripts/setup.sh"
rm -rf "$build"
# The flags Debian builds its packages with, every hardening feature on (fortify, stack
# protector, relro, bind-now, PIE); CMake reads no CPPFLAGS, so they go with the compiler flags.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export CFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
export CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
# Only what the package holds is built; the tests are not.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" --parallel 8 --target tessun tessun-service tessun-window tessun-bridge tessun-sim tessun_data
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/velmor-tessun_*.deb)

# Each program and the bridge module: position independent, read-only relocations bound at start, fortified calls.
for binary in "$build/shell/tessun" "$build/shell/tessun-service" "$build/shell/tessun-window" "$build/shell/tessun-bridge.so" "$build/sim/tessun-sim"; do
  program=$(basename "$binary")
  headers=$(readelf -W -l -d --dyn-syms "$binary")
  grep -q "^Elf file type is DYN" <<<"$headers" || { echo "$program is not position independent" >&2; exit 1; }
  grep -q "GNU_RELRO" <<<"$headers" || { echo "$program has no RELRO segment" >&2; exit 1; }
  grep -qE "\(FLAGS_1\).*\bNOW\b" <<<"$headers" || { echo "$program is not bound now" >&2; exit 1; }
  fortified=$(grep -E "__[a-z_]+_chk@" <<<"$headers" | grep -vc "__stack_chk_fail" || true)
  [ "$fortified" -gt 0 ] || { echo "$program calls no fortified function" >&2; exit 1; }
done

# Warnings and information are printed; an error fails the build.
lintian --fail-on error --info "$package" >&2
echo "$package"
