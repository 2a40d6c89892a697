#!/usr/bin/env bash
# Runs a test program against the SDL 1.2 layer over SDL 2, whose CD drive plays a folder of
# MP3 files: makes three tone tracks of 4, 6 and 5.5 seconds in a fresh temporary folder, runs
# the program with that drive and removes the folder.
# Usage: fake_drive_run.sh <folder of the compatibility library> <test program> [arguments]
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 <compat library folder> <test program> [arguments]" >&2
  exit 2
fi
compat=$1
program=$2
shift 2
if [ ! -e "$compat/libSDL-1.2.so.0" ]; then
  echo "no SDL 1.2 compatibility library in $compat (scripts/deps.sh test installs it)" >&2
  exit 1
fi
tracks=$(mktemp -d "${TMPDIR:-/tmp}/zvcdtracks.XXXXXX") || exit 1
trap 'rm -rf "$tracks"' EXIT
n=1
for seconds in 4 6 5.5; do
  file=$(printf '%s/track%02d.mp3' "$tracks" "$n")
  if ! sox -q -n -r 44100 -c 2 "$file" synth "$seconds" sine 440 vol 0.3; then
    echo "sox could not make $file (needs sox and libsox-fmt-mp3)" >&2
    exit 1
  fi
  n=$((n + 1))
done
# The compatibility library's drive decodes the MP3 files on its own audio thread, and now and
# then that thread copies a negative length when a track is started while it runs (AddressSanitizer
# catches it inside the library, never in the show's code). Such a run says nothing about the show,
# so it is run again, at most twice; any other failure stands at once.
output="$tracks/output"
for attempt in 1 2 3; do
  LD_LIBRARY_PATH="$compat" SDL12COMPAT_FAKE_CDROM_PATH="$tracks" SDL_AUDIODRIVER=dummy \
    SDL_VIDEODRIVER=dummy "$program" "$@" >"$output" 2>&1
  status=$?
  cat "$output"
  if [ "$status" -eq 0 ] || ! grep -q 'AddressSanitizer: negative-size-param' "$output" ||
    ! grep -A2 'AddressSanitizer: negative-size-param' "$output" | grep -q '#1 .*sdl12-compat/libSDL-1\.2'; then
    exit "$status"
  fi
  echo "fake_drive_run.sh: run $attempt met the compatibility library's audio-thread fault; running again" >&2
done
exit "$status"
