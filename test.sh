#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exit status: the tests'.
set -u
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
scripts/deps.sh test || exit 1
jobs=$(nproc 2>/dev/null || echo 2)

# The program and its tests as users get them; the end-to-end tests drive this build.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=ON -DZV_WERROR=ON >/dev/null || exit 1
cmake --build build -j"$jobs" >/dev/null || cmake --build build -j1 || exit 1
# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DZV_TESTS=ON -DZV_SANITIZE=ON -DZV_WERROR=ON \
  -DZV_E2E=OFF >/dev/null || exit 1
cmake --build build/sanitize -j"$jobs" >/dev/null || cmake --build build/sanitize -j1 || exit 1

# Every test runs against each SDL 1.2 this machine has: on Debian 12 classic SDL 1.2 and then
# the compatibility library (the SDL 1.2 interface over SDL 2) from its own folder; on Debian 13
# the compatibility library is the only SDL 1.2, and the tests run once.
status=0
run_every_test() {
  local name=$1
  shift
  echo "== Every test with $name"
  env "$@" ctest --test-dir build --output-on-failure -j"$jobs" || status=1
  env "$@" ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$here/tests/lsan.supp" \
    ctest --test-dir build/sanitize --output-on-failure -j"$jobs" || status=1
}
sdl_of() { ldd "$here/build/zelvaronix" | awk '/libSDL-1.2/ { print $3 }' | xargs -r readlink -f; }
compat_dir=/usr/lib/$(gcc -print-multiarch)/sdl12-compat
default_sdl=$(sdl_of)
compat_sdl=$(LD_LIBRARY_PATH=$compat_dir sdl_of)
if [ -n "$compat_sdl" ] && [ "$compat_sdl" != "$default_sdl" ]; then
  run_every_test "classic SDL 1.2 ($default_sdl)"
  run_every_test "the SDL 1.2 compatibility library ($compat_sdl)" LD_LIBRARY_PATH="$compat_dir"
else
  run_every_test "the SDL 1.2 there is ($default_sdl)"
fi

# Every parser of the program's own under libFuzzer for a short while, built with clang in a
# folder of its own.
echo "== Fuzzing every parser"
tests/fuzz/run_fuzzers.sh build/fuzz 20 || status=1
exit $status
