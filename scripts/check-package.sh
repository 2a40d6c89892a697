#!/usr/bin/env bash
# Builds the package in brand-new minimal roots of Debian 12 and 13 and checks it in two more:
# in the first root scripts/package.sh builds it and lintian checks it; a second brand-new root,
# which has none of the build's packages, installs it with apt, runs the checks of
# scripts/verify-package.sh and removes it. Needs root and the project's fresh-machine tool;
# takes several minutes. Usage: scripts/check-package.sh [bookworm] [trixie]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fresh=${FRESH_MACHINE:-$root/../shared/tools/fresh-machine}
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(bookworm trixie)
# The fresh roots see this machine's /dev, so the package travels between them through
# /dev/shm.
hand=$(mktemp -d /dev/shm/zelvaronix-package.XXXXXX)
trap 'rm -rf "$hand"' EXIT
cd "$root"
status=0
for suite in "${suites[@]}"; do
  mkdir -p "$hand/$suite"
  echo "== $suite: build and lintian"
  if ! FRESH_SUITE=$suite "$fresh" "deb=\$(scripts/package.sh) && echo \"built \$deb\" &&
      scripts/deps.sh package-check && lintian --version &&
      { lintian --info \"\$deb\" 2>&1 | tee $hand/$suite/lintian.txt; true; } &&
      ! grep -q '^E:' $hand/$suite/lintian.txt && cp \"\$deb\" $hand/$suite/"; then
    echo "== $suite: FAILED to build or lintian reported errors"
    status=1
    continue
  fi
  echo "== $suite: install, use and remove in a second fresh root"
  if ! FRESH_SUITE=$suite "$fresh" "scripts/verify-package.sh $hand/$suite/zelvaronix_*.deb"; then
    echo "== $suite: FAILED the installed checks"
    status=1
  fi
done
exit $status
