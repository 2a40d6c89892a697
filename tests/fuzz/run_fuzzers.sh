#!/usr/bin/env bash
# run_fuzzers.sh BUILD_DIR SECONDS: builds the parsers' fuzz targets with clang++ into BUILD_DIR
# and runs each for SECONDS seconds, all at once, on a copy of its seed corpus in a temporary
# folder. Exit status 1 when a target finds a crash, a leak, a timeout or runs out of
# memory (the reproducer's path is printed); 2 when they cannot be built.
set -u
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1" || exit 2
build=$(cd "$1" && pwd)
seconds=$2
jobs=$(nproc 2>/dev/null || echo 2)

# The compiler is named on this command line, not in CC/CXX, so that nothing of it reaches the
# gcc builds of test.sh.
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 2; }
cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Reproducers outlive the run: they go next to the build, never into the source tree.
artifacts="$build/artifacts"
rm -rf "$artifacts"
mkdir -p "$artifacts"

# NAME CORPUS MAX_LEN; the JSON inputs may pass the 64 KiB line limit, a worker's request its
# longest path, and a show log its first read of 64 KiB.
targets=("json_request json 70000" "osc_packet osc 4096" "picture_header picture_header 16384"
  "jpeg_segments jpeg_segments 16384" "embedded_profile embedded_profile 16384"
  "job_request job_request 65600" "job_answer job_answer 2048" "show_log show_log 140000"
  "option_values option_values 64" "picture_list picture_list 4096")
pids=()
for t in "${targets[@]}"; do
  read -r name corpus maxLen <<<"$t"
  mkdir -p "$work/$name"
  cp "$here/corpus/$corpus"/* "$work/$name/"
  # libFuzzer lengthens its inputs slowly: a short run would never pass the 64 KiB line limit
  # without a seed beyond it.
  if [ "$corpus" = json ]; then
    { printf '{"command": ["next"], "pad": "'; head -c 66000 /dev/zero | tr '\0' x; printf '"}'; } \
      >"$work/$name/past_the_line_limit.json"
  fi
  # The same for the longest path a request takes (its head: job 1, 1920 x 1080 in one cell),
  # and for a log whose picture's name spans the first read.
  if [ "$corpus" = job_request ]; then
    { printf '\1\0\0\0\0\0\0\0\200\7\0\0\70\4\0\0\1\0\0\0\1\0\0\0'
      head -c 16 /dev/zero; printf '\0\0\1\0\0\0\0\0'; head -c 65536 /dev/zero | tr '\0' p; } \
      >"$work/$name/longest_path.bin"
  fi
  if [ "$corpus" = show_log ]; then
    { printf '<zvs>\n<imgseq>\n<img file="'; head -c 70000 /dev/zero | tr '\0' n
      printf '" showtime="1" showtime_planned="1" showtime_planned2="1" sleep="0" paused="0"'
      printf ' nextPic="0"/>\n</imgseq>\n</zvs>\n'; } >"$work/$name/past_the_first_read.xml"
  fi
  # Whatever libFuzzer writes besides its reproducers lands in the temporary folder.
  (cd "$work" && UBSAN_OPTIONS=print_stacktrace=1 "$build/${name}_fuzz" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -max_len="$maxLen" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$work/$name" \
    >"$build/$name.log" 2>&1) &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  read -r name _ _ <<<"${targets[$i]}"
  wait "${pids[$i]}"
  rc=$?
  runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$build/$name.log")
  if [ $rc -eq 0 ]; then
    echo "$name: ${runs:-?} inputs in ${seconds}s, nothing found"
    continue
  fi
  status=1
  echo "$name: failed (exit status $rc); its log: $build/$name.log"
  grep -E '^(==[0-9]+==ERROR|SUMMARY|broken rule|.*runtime error)' "$build/$name.log" | head -5
  for reproducer in "$artifacts/$name-"*; do
    [ -e "$reproducer" ] && echo "  reproducer: $reproducer (run: $build/${name}_fuzz $reproducer)"
  done
done
exit $status
