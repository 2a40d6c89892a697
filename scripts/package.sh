#!/usr/bin/env bash
# Builds the Debian package of the show and its report tool: installs what it needs, builds a
# Release build with Debian's hardening flags into build/package/, packs it with cpack (its
# Depends computed from the shared libraries by dpkg-shlibdeps) and prints the package's path,
# build/zelvaronix_VERSION_ARCH.deb. Usage: scripts/package.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh" package
jobs=$(nproc 2>/dev/null || echo 2)
tree=$root/build/package
# Debian's own compiler and linker flags (hardening, optimisation), as a Debian build has them.
# CMake reads CFLAGS, CXXFLAGS and LDFLAGS but not CPPFLAGS, which holds _FORTIFY_SOURCE.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"
rm -rf "$tree"
cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$tree" -j"$jobs" >/dev/null || cmake --build "$tree" -j1
if ! (cd "$tree" && umask 022 && cpack -G DEB >"$tree/cpack.log" 2>&1); then
  cat "$tree/cpack.log" >&2
  exit 1
fi
deb=$(ls "$tree"/zelvaronix_*.deb)
mv -f "$deb" "$root/build/"
echo "$root/build/$(basename "$deb")"
