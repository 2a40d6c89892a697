#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the show.
#   ./run.sh                     plays the demo show (in demo/, showing demo/pictures)
#   ./run.sh [options] folder    plays a folder, run from the current folder
set -u
here=$(cd "$(dirname "$0")" && pwd)
caller=$(pwd)
if [ -z "${DISPLAY:-}" ]; then
  "$here/scripts/deps.sh" run || exit 1
else
  "$here/scripts/deps.sh" build || exit 1
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DZV_WERROR=OFF -DZV_TESTS=OFF >/dev/null || exit 1
cmake --build "$here/build" -j"$jobs" --target zelvaronix >/dev/null ||
  cmake --build "$here/build" -j1 --target zelvaronix || exit 1
program="$here/build/zelvaronix"

# The last argument that is not an option (or an option's value) names the folder.
has_folder=0
expect_value=0
for arg in "$@"; do
  if [ $expect_value = 1 ]; then expect_value=0; continue; fi
  case "$arg" in
    -delay|-width|-height|-bpp) expect_value=1 ;;
    -speedy|-fade|-warp|-hw|-flip|-norec|-fullscreen|-audio) ;;
    *) has_folder=1 ;;
  esac
done

if [ -n "${DISPLAY:-}" ]; then
  if [ $has_folder = 1 ]; then
    cd "$caller" && exec "$program" "$@"
  fi
  cd "$here/demo" && exec "$program" "$@" pictures
fi

# No display: play the demo under a virtual screen for a few seconds and show what happened.
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1024x768x24 -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 50); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
if [ $has_folder = 1 ]; then workdir=$caller; args=("$@"); else workdir=$here/demo; args=("$@" pictures); fi
cd "$workdir" || exit 1
DISPLAY=$display "$program" "${args[@]}" > "$here/build/demo-stdout.txt" 2>&1 &
show=$!
sleep 6
shot="$here/build/demo-screenshot.png"
DISPLAY=$display import -window root "$shot" 2>/dev/null ||
  { DISPLAY=$display xwd -root -silent | /usr/bin/convert xwd:- "$shot"; }
DISPLAY=$display xdotool key Escape
wait $show
status=$?
log=$(ls -t imgseq_*.xml 2>/dev/null | head -n 1)
echo "The show ran for 6 seconds on a virtual screen (no DISPLAY) and ended with status $status."
echo "Show log:   $workdir/$log"
echo "Screenshot: $shot"
echo "Output:     $here/build/demo-stdout.txt"
exit $status
