#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the show.
#   ./run.sh                     plays the demo show (in demo/, showing demo/pictures)
#   ./run.sh [options] folder    plays a folder, run from the current folder
#   ./run.sh [options] -list FILE, -replay LOG
#                                plays a list or a replay, run from the current folder
#   ./run.sh --print-folder [options] [folder]
#                                builds and starts nothing: prints "folder NAME" for the folder
#                                the arguments name, "list FILE" or "replay LOG" for the last
#                                -list or -replay, or "demo"; the options are those of
#                                $ZV_PROGRAM (default: the built build/zelvaronix)
set -u
here=$(cd "$(dirname "$0")" && pwd)
caller=$(pwd)

# The options of program and whether each takes a value, one a line ("value -delay",
# "flag -fit", "optional -cdda"), from the option lines of its --help: "  -name[, alias] [VALUE]
# text", the names first, then the value's placeholder in capitals (MS, N, HOST:PORT) when it
# takes one, in brackets ([DEVICE]) when the value may be left out.
program_options() {
  "$1" --help 2>/dev/null | awk '/^  -/ {
    n = split($0, word)
    for (last = 1; last <= n && word[last] ~ /^-/; last++)
      ;
    kind = last <= n && word[last] ~ /^[A-Z][A-Z0-9:_]*$/ ? "value" : "flag"
    if (last <= n && word[last] ~ /^\[[A-Z][A-Z0-9:_]*\]$/)
      kind = "optional"
    for (i = 1; i < last; i++) {
      sub(/,$/, "", word[i])
      print kind, word[i]
    }
  }'
}

# Sets has_folder and folder from the arguments after the options list: the program takes
# the last argument that is not one of its options (or an option's value) as the folder. A list
# or a replay takes the folder's place: source is then "list FILE" or "replay LOG".
find_folder() {
  local options=$'\n'$1$'\n' expect_value= arg
  shift
  has_folder=0
  folder=
  source=
  for arg in "$@"; do
    # A value that may be left out is there unless the word is an option or a folder, as the
    # program reads it.
    if [ "$expect_value" = optional ]; then
      expect_value=
      case $arg in
        -*) ;;
        *) [ -d "$arg" ] || continue ;;
      esac
    fi
    if [ -n "$expect_value" ]; then
      case $expect_value in
        -list) source="list $arg" ;;
        -replay) source="replay $arg" ;;
      esac
      expect_value=
      continue
    fi
    case $options in
      *$'\n'"value $arg"$'\n'*) expect_value=$arg ;;
      *$'\n'"flag $arg"$'\n'*) ;;
      *$'\n'"optional $arg"$'\n'*) expect_value=optional ;;
      *) has_folder=1; folder=$arg ;;
    esac
  done
}

# The options of program, or a message and failure when its --help lists none.
options_of() {
  local listed
  listed=$(program_options "$1")
  if [ -z "$listed" ]; then
    echo "run.sh: $1 --help lists no options" >&2
    return 1
  fi
  printf '%s\n' "$listed"
}

if [ "${1:-}" = --print-folder ]; then
  shift
  options=$(options_of "${ZV_PROGRAM:-$here/build/zelvaronix}") || exit 1
  find_folder "$options" "$@"
  if [ $has_folder = 1 ]; then
    printf 'folder %s\n' "$folder"
  elif [ -n "$source" ]; then
    printf '%s\n' "$source"
  else
    echo demo
  fi
  exit 0
fi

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

options=$(options_of "$program") || exit 1
find_folder "$options" "$@"

if [ -n "${DISPLAY:-}" ]; then
  if [ $has_folder = 1 ] || [ -n "$source" ]; then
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
if [ $has_folder = 1 ] || [ -n "$source" ]; then
  workdir=$caller
  args=("$@")
else
  workdir=$here/demo
  args=("$@" pictures)
fi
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
