#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests or the demo need and that are
# missing. Usage: scripts/deps.sh build|test|run|package|package-check
set -u
kind=${1:-build}
pkgs="ca-certificates g++ make cmake pkg-config libsdl1.2-dev libsdl-image1.2-dev libsdl-gfx1.2-dev libturbojpeg0-dev libexpat1-dev imagemagick fonts-dejavu-core"
case "$kind" in
  test) pkgs="$pkgs googletest libgtest-dev xvfb xdotool x11-apps x11-utils python3 python3-xlib libsdl1.2-compat sox libsox-fmt-mp3 ffmpeg xsltproc chromium desktop-file-utils man-db groff-base" ;;
  run)  pkgs="$pkgs xvfb xdotool x11-apps x11-utils" ;;
  package) pkgs="$pkgs dpkg-dev file" ;;
  package-check) pkgs="$pkgs dpkg-dev file lintian desktop-file-utils man-db groff-base xvfb x11-utils" ;;
esac
missing=""
for p in $pkgs; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Two builds installing at once (parallel checkouts, CI beside a user) must not trip over apt's
# lock: take turns.
exec 9>"${TMPDIR:-/tmp}/zelvaronix-deps.lock"
flock 9
apt-get update -qq >/dev/null || { echo "apt-get update failed" >&2; exit 1; }
apt-get install -y -qq --no-install-recommends $missing >/dev/null || { echo "apt-get install failed:$missing" >&2; exit 1; }
