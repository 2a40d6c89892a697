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

status=0
ctest --test-dir build --output-on-failure -j"$jobs" || status=1
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/sanitize --output-on-failure -j"$jobs" || status=1
exit $status
