#!/usr/bin/env bash
# Builds sdl_probe.c and prints what this machine's SDL 1.2 does, on the dummy driver and under
# Xvfb with real keys. Usage: tests/probes/run_probe.sh [LIBRARY_FOLDER] (LD_LIBRARY_PATH for
# the other implementation). Needs the packages of scripts/deps.sh test.
set -u
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cc -std=c99 -o "$out/probe" "$here/sdl_probe.c" $(pkg-config --cflags --libs sdl SDL_image SDL_gfx) || exit 1
export LD_LIBRARY_PATH=${1:-}
export SDL_AUDIODRIVER=dummy
echo "== dummy driver"
SDL_VIDEODRIVER=dummy "$out/probe" dummy

display=":$((300 + RANDOM % 300))"
Xvfb "$display" -screen 0 1024x768x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$out"' EXIT
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=$display
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
wait_line() { for _ in $(seq 100); do grep -q "$1" "$out/x11.txt" && return 0; sleep 0.05; done; return 1; }
for bpp in 0 8; do
  echo "== x11, $bpp bpp"
  "$out/probe" x11 "$here/../../demo/icon_zelvaro.bmp" $bpp >"$out/x11.txt" 2>&1 &
  probe=$!
  wait_line "ready: partial updates"
  sleep 0.5
  win=$(xdotool search --name '^probe$' | tail -n 1)
  eval "$(xdotool getwindowgeometry --shell "$win")"
  echo "window $win at $X,$Y size ${WIDTH}x$HEIGHT"
  xprop -id "$win" WM_NAME WM_ICON_NAME _NET_WM_ICON_NAME WM_HINTS | cut -c1-100
  xprop -id "$win" _NET_WM_ICON | cut -c1-60
  import -window root "$out/a.png"
  echo "top row after partial updates (red updated, green updated, blue not): " \
    "$(pixel "$out/a.png" $((X + 100)) $((Y + 80)))" \
    "$(pixel "$out/a.png" $((X + 300)) $((Y + 80)))" \
    "$(pixel "$out/a.png" $((X + 500)) $((Y + 80)))"
  wait_line "ready: after a new mode"
  sleep 0.5
  import -window root "$out/b.png"
  echo "after a new mode (old red cell, new yellow cell): " \
    "$(pixel "$out/b.png" $((X + 100)) $((Y + 80)))" "$(pixel "$out/b.png" $((X + 100)) $((Y + 240)))"
  wait_line "ready: keys"
  for k in Return plus ctrl+alt+plus KP_Add KP_Multiply asterisk equal F1 Right Home Num_Lock Num_Lock BackSpace ctrl+r alt+3 shift; do
    xdotool key "$k"
    sleep 0.1
  done
  xdotool keydown space; sleep 0.3; xdotool keyup space; sleep 0.1
  xdotool key Escape
  wait $probe
  cat "$out/x11.txt"
done
