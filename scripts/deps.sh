#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests or the demo need and that are
# missing. Usage: scripts/deps.sh build|test|run|bench|package|package-check
set -u
kind=${1:-build}
# The program on Debian 12 and 13 (on 13, libsdl1.2-dev is the compatibility library's).
# The formats SDL_image does not read (HEIF, AVIF, JPEG XL, camera raw, lossless and
# extended WebP) and colour profiles. libheif's HEVC decoder is built in on 12 and a plugin
# package on 13, named below since some releases of libheif only recommend it; libavif decodes
# AVIF with dav1d.
build="ca-certificates g++ make cmake pkg-config libsdl1.2-dev libsdl-image1.2-dev libsdl-gfx1.2-dev libturbojpeg0-dev libexpat1-dev liblo-dev nlohmann-json3-dev ableton-link-dev libheif-dev libavif-dev libjxl-dev libraw-dev libwebp-dev liblcms2-dev zlib1g-dev libcdio-dev libcdio-paranoia-dev"
# A show without a display: a virtual screen, the Escape key, and a screenshot.
headless="xvfb xdotool x11-apps x11-utils imagemagick"
# Every test: GoogleTest; the end-to-end tests' screen, keys and window properties (xwininfo,
# python3-xlib); the assets' fonts; the SDL 1.2 compatibility library, for the second run of
# every test on Debian 12 and for its CD drive of MP3 files (made with sox); the report
# checks' ffmpeg, xsltproc, xmllint and headless browser; OSC packets from the command line
# (liblo-tools); clang's libFuzzer for the parsers' fuzz targets, with the OpenMP runtime that
# LibRaw's link flags ask clang for (libomp-dev); network namespaces
# (iproute2) for the shows that find each other in a Link session; the encoders the picture
# format tests make their files with (heif-enc, avifenc, cjxl; on 13 heif-enc's HEVC encoder
# is a plugin of its own) and a CMYK colour profile for them (ghostscript's, in libgs-common).
tests="googletest libgtest-dev python3 python3-xlib fonts-dejavu-core libsdl1.2-compat sox libsox-fmt-mp3 ffmpeg xsltproc libxml2-utils chromium desktop-file-utils man-db groff-base liblo-tools clang libclang-rt-dev libomp-dev iproute2 libheif-examples libavif-bin libjxl-tools libgs-common"
. /etc/os-release 2>/dev/null || true
if [ "${VERSION_ID:-12}" != 12 ]; then
  build="$build libheif-plugin-libde265"
  tests="$tests libheif-plugin-x265"
fi
case "$kind" in
  build) pkgs="$build" ;;
  run) pkgs="$build $headless" ;;
  test) pkgs="$build $headless $tests" ;;
  # The benchmarks: everything the tests need, and what bench/formats compares the show with
  # (another viewer, and LibRaw's own tools for its decode limit).
  bench) pkgs="$build $headless $tests feh libraw-bin" ;;
  # Making the Debian package, and checking it.
  package) pkgs="$build dpkg-dev file" ;;
  package-check) pkgs="$build dpkg-dev file lintian desktop-file-utils man-db groff-base xvfb x11-utils" ;;
  *) echo "usage: $0 build|test|run|bench|package|package-check" >&2; exit 2 ;;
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
