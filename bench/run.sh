#!/usr/bin/env bash
# Benchmark: times whole arklet runs on generated netmail areas and compares
# them with the I/O floor measured in the same run, the floor being one
# `cat DIR/*.MSG > out` of the same message files on the same warm cache.
#
#   bench/run.sh [BUILD_DIR]
#
# BUILD_DIR (default build-bench) is configured and built as an optimized
# build (Release, no tests); a directory already configured with another
# build type is refused rather than reconfigured. Environment: RUNS (timed
# runs of the largest area, default 15), SMALL_RUNS (of the other areas,
# default 31), HELP_RUNS (default 51), FULL_RUNS (of the full area, default
# 5), LARGEST_COUNT (default 1300), KEEP=1 keeps the generated areas. Each area's row says PASS when it meets its
# target; the linearity rows compare the time a message costs at three
# sizes, and the last part shows system calls, instructions and archived
# bytes per message.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build-bench}
[[ $build = /* ]] || build=$repo/$build
runs=${RUNS:-15}
smallRuns=${SMALL_RUNS:-31}
helpRuns=${HELP_RUNS:-51}
# The largest of the areas whose figures are compared from one version to
# the next, its keys the shortest (from 21 to 25 bytes a line).
largestCount=${LARGEST_COUNT:-1300}
steadyCount=360          # gives a ledger of about 30 KB
# Every number a message's name can have; its figures have no target.
fullCount=32767
fullRuns=${FULL_RUNS:-5}
longLines=4
longLength=32000
kRssCapKiB=4096
kQuickMs=5               # steady state and sparse, each
kLargestRatio=1.1        # against cat of the same files
kTypicalRatio=1.2
kHeaderRatio=1.5         # steady state and sparse, against reading headers
kHelpTolerance=1.1       # "as quick as a C program's start", within 10 %
kLinearTolerance=0.2     # time per message at each size, against the mean

say() { printf '%s\n' "$*"; }
die() { printf 'bench: %s\n' "$*" >&2; exit 1; }

# --- build ------------------------------------------------------------------

if [[ -f $build/CMakeCache.txt ]]; then
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  [[ $type = Release ]] ||
    die "$build is a '$type' build; give an empty directory or omit BUILD_DIR"
fi
say "== building an optimized arklet in ${build#"$repo"/}"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DARKLET_TESTS=OFF >/dev/null 2>&1 ||
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DARKLET_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target arklet msggen >/dev/null
c++ -std=c++20 -O2 -I"$repo/src" "$repo/src/testing/stored_message.cc" \
  "$repo/bench/make_area.cc" -o "$build/make_area"
printf 'int main(void) { return 0; }\n' >"$build/bench_true.c"
cc -O2 "$build/bench_true.c" -o "$build/bench_true"
# The floor of a run that needs headers only: open each file, read its
# 190-byte header, close it.
cat >"$build/bench_headers.c" <<'HEADERS'
#include <fcntl.h>
#include <unistd.h>
int main(int argc, char** argv) {
  char header[190];
  for (int i = 1; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY);
    if (fd < 0 || read(fd, header, sizeof header) < 0) return 1;
    close(fd);
  }
  return 0;
}
HEADERS
cc -O2 "$build/bench_headers.c" -o "$build/bench_headers"
cc -O2 "$repo/bench/spawn_pair.c" -o "$build/spawn_pair"
# The same empty program as C++ with the shared libraries arklet loads: the
# start-up that dynamic linking alone costs.
printf 'int main() { return 0; }\n' >"$build/bench_true.cc"
c++ -O2 -Wl,--no-as-needed "$build/bench_true.cc" -o "$build/bench_true_cxx" \
  -lstdc++ -lm
arklet=$build/arklet
msggen=$build/msggen
makeArea=$build/make_area
cTrue=$build/bench_true
spawnPair=$build/spawn_pair
cxxTrue=$build/bench_true_cxx
readHeaders=$build/bench_headers

# --- where the areas live ---------------------------------------------------

if [[ -d /dev/shm && -w /dev/shm ]]; then
  base=/dev/shm
  baseNote="tmpfs (/dev/shm)"
else
  base=${TMPDIR:-/tmp}
  baseNote="$base (not tmpfs: disk writes and fsync are in the figures)"
fi
tmp=$(mktemp -d "$base/arklet-bench.XXXXXX")
if [[ ${KEEP:-0} = 1 ]]; then
  trap 'say "areas kept in $tmp"' EXIT
else
  trap 'rm -rf "$tmp"' EXIT
fi
mkdir "$tmp/cwd" "$tmp/strict" # the current directory of every run: NETMAIL.MSG

# --- timing -----------------------------------------------------------------

if command -v hyperfine >/dev/null; then
  timer="hyperfine, 1 warm-up"
else
  timer="bash loop, \$EPOCHREALTIME around each run, 1 warm-up"
fi

nowUs() {
  if [[ -n ${EPOCHREALTIME:-} ]]; then
    local t=${EPOCHREALTIME//[.,]/}
    printf '%s' "$((10#$t))"
  else
    printf '%s' "$(($(date +%s%N) / 1000))"
  fi
}

# Median in ms (one decimal) of microsecond figures, one a line on stdin.
medianMs() {
  sort -n | awk '{ v[NR] = $1 }
    END { if (NR == 0) { print "n/a"; exit }
          m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.1f\n", m / 1000 }'
}

# timeRuns COUNT PREPARE COMMAND: the median ms of COMMAND (a shell command
# text) over COUNT runs, each preceded by PREPARE (untimed; "" for none).
# A run that fails stops the benchmark.
timeRuns() {
  local count=$1 prepare=$2 command=$3
  if command -v hyperfine >/dev/null; then
    local csv=$tmp/hyperfine.csv
    local args=(--shell bash --runs "$count" --warmup 1 --style none
      --export-csv "$csv")
    [[ -n $prepare ]] && args+=(--prepare "$prepare")
    hyperfine "${args[@]}" "$command" >/dev/null ||
      die "failed under hyperfine: $command"
    awk -F, 'NR == 2 { printf "%.1f\n", $(NF - 4) * 1000 }' "$csv"
    return
  fi
  local i t0 t1 samples=()
  for ((i = 0; i <= count; i++)); do
    [[ -n $prepare ]] && eval "$prepare"
    t0=$(nowUs)
    eval "$command" || die "failed (status $?): $command"
    t1=$(nowUs)
    ((i > 0)) && samples+=($((t1 - t0)))
  done
  printf '%s\n' "${samples[@]}" | medianMs
}

# timePair COUNT PREPARE COMMAND FLOOR: the medians of COMMAND (each run after
# PREPARE) and of FLOOR, as "ms floor-ms". The loop takes them in turn, so
# that a change in the machine's load falls on both alike.
timePair() {
  local count=$1 prepare=$2 command=$3 floor=$4
  if command -v hyperfine >/dev/null; then
    printf '%s %s\n' "$(timeRuns "$count" "$prepare" "$command")" \
      "$(timeRuns "$count" "" "$floor")"
    return
  fi
  local i t0 t1 a=() f=()
  for ((i = 0; i <= count; i++)); do
    [[ -n $prepare ]] && eval "$prepare"
    t0=$(nowUs)
    eval "$command" || die "failed (status $?): $command"
    t1=$(nowUs)
    ((i > 0)) && a+=($((t1 - t0)))
    t0=$(nowUs)
    eval "$floor" || die "failed (status $?): $floor"
    t1=$(nowUs)
    ((i > 0)) && f+=($((t1 - t0)))
  done
  printf '%s %s\n' "$(printf '%s\n' "${a[@]}" | medianMs)" \
    "$(printf '%s\n' "${f[@]}" | medianMs)"
}

# Peak resident set in KiB of one run of COMMAND (words), or n/a.
peakRss() {
  if [[ ! -x /usr/bin/time ]]; then
    printf 'n/a'
    return
  fi
  /usr/bin/time -f %M -o "$tmp/rss" "$@" >/dev/null 2>"$tmp/rss.err" ||
    die "failed (see $tmp/rss.err): $*"
  tail -1 "$tmp/rss"
}

# --- areas --------------------------------------------------------------------

# mixedArea DIR COUNT SEED: COUNT messages of 1, 2, 3 and 4 KB in turn, with
# the generator's kludges (MSGID always, INTL and FMPT in some).
mixedArea() {
  local dir=$1 count=$2 seed=$3 b parts=()
  for b in 0 1 2 3; do
    "$msggen" area "$tmp/part$b" $(((count - b + 3) / 4)) $((1024 * (b + 1))) \
      $((seed + b))
    parts+=("$tmp/part$b")
  done
  "$makeArea" interleave "$dir" "${parts[@]}"
  rm -rf "${parts[@]}"
}

files() { find "$1" -maxdepth 1 -name '*.MSG' | wc -l; }
bytes() { cat "$1"/*.MSG | wc -c; }

say "== generating areas in $baseNote"
mixedArea "$tmp/typical" 200 1
mixedArea "$tmp/largest" "$largestCount" 1000
"$makeArea" short-keys "$tmp/largest"
mkdir "$tmp/sparse"
"$msggen" area "$tmp/sparse.gen" 5 2500 77
for pair in 1:1 2:10 3:1000 4:20000 5:32767; do
  mv "$tmp/sparse.gen/${pair%%:*}.MSG" "$tmp/sparse/${pair#*:}.MSG"
done
rm -rf "$tmp/sparse.gen"
mixedArea "$tmp/steady" "$steadyCount" 5000
"$makeArea" long-lines "$tmp/long" 1 "$longLines" "$longLength"
# The sizes the cost of a message is compared at, like the largest area,
# and an empty area for what a run costs before its first message.
for size in 100 1000; do
  mixedArea "$tmp/size$size" "$size" $((7000 + size))
  "$makeArea" short-keys "$tmp/size$size"
done
"$msggen" area "$tmp/one" 1 2500 33
"$msggen" area "$tmp/full" "$fullCount" 300 4242

# --- measuring ----------------------------------------------------------------

rows=()
# row AREA FILES BYTES ARKLET_MS FLOOR_MS RSS TARGET VERDICT
row() { rows+=("$(printf '%s\t' "$@")"); }

ratio() { awk -v a="$1" -v f="$2" 'BEGIN { if (f > 0) printf "%.2f", a / f; else print "n/a" }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

rssOk() { [[ $1 = n/a ]] || ((($1) < kRssCapKiB)); }

# The state a run of an all-new area starts from: a fresh copy of the area
# without a ledger, and a current directory without an archive or anything
# else an earlier run left there.
freshCopy() {
  printf 'cd %q && rm -rf area cwd && cp -r %q area && mkdir cwd && cd cwd' \
    "$tmp" "$1"
}
freshCwd() { cd "$tmp" && rm -rf cwd && mkdir cwd && cd cwd; }
runCommand() {
  printf 'cd %q && %q /D %q >/dev/null' "$tmp/cwd" "$arklet" "$1"
}
floorCommand() { printf 'cat %q/*.MSG >%q' "$1" "$tmp/floor.out"; }
headerFloorCommand() { printf '%q %q/*.MSG' "$readHeaders" "$1"; }

# Checks one untimed run of AREA (started from PREPARE) for its report and
# archive, and prints its peak RSS.
checkedRun() {
  local area=$1 prepare=$2 wantSaved=$3
  eval "$prepare"
  local rss
  rss=$(cd "$tmp/cwd" && peakRss "$arklet" /D "$tmp/area")
  eval "$prepare"
  (cd "$tmp/cwd" && "$arklet" /D "$tmp/area") >"$tmp/report" 2>&1 ||
    die "$area: arklet failed: $(tail -2 "$tmp/report")"
  if ((wantSaved > 0)); then
    grep -aq "$wantSaved message(s) saved" "$tmp/report" ||
      die "$area: the report does not say $wantSaved saved"
    local records
    records=$(grep -ac $'^\x03\x03\x03\x03\r$' "$tmp/cwd/NETMAIL.MSG" || true)
    ((records == wantSaved)) ||
      die "$area: NETMAIL.MSG holds $records records, not $wantSaved"
  fi
  printf '%s' "$rss"
}

# allNew AREA DIR RUNS TARGET-TEXT MAX_MS MAX_RATIO [FLOOR]
# FLOOR: cat (the default) or headers.
allNew() {
  local area=$1 dir=$2 count=$3 target=$4 maxMs=$5 maxRatio=$6
  local floor=${7:-cat}
  local n prepare rss ms floorMs r pair verdict=PASS why=()
  n=$(files "$dir")
  prepare=$(freshCopy "$dir")
  rss=$(checkedRun "$area" "$prepare" "$n")
  local floorRun
  if [[ $floor = headers ]]; then
    floorRun=$(headerFloorCommand "$dir")
  else
    floorRun=$(floorCommand "$dir")
  fi
  pair=$(timePair "$count" "$prepare" "$(runCommand "$tmp/area")" "$floorRun")
  read -r ms floorMs <<<"$pair"
  r=$(ratio "$ms" "$floorMs")
  [[ -n $maxMs ]] && ! le "$ms" "$maxMs" && why+=(time)
  [[ -n $maxRatio ]] && ! le "$r" "$maxRatio" && why+=(ratio)
  rssOk "$rss" || why+=(memory)
  ((${#why[@]} == 0)) || verdict="FAIL (${why[*]})"
  row "$area" "$n" "$(bytes "$dir")" "$ms" "$floorMs" "$r" "$rss" "$target" \
    "$verdict"
}

say "== timing ($timer)"
allNew typical "$tmp/typical" "$smallRuns" \
  "<= ${kTypicalRatio}x cat, RSS < 4 MiB" "" "$kTypicalRatio"
allNew largest "$tmp/largest" "$runs" "<= ${kLargestRatio}x cat, RSS < 4 MiB" \
  "" "$kLargestRatio"
# The same largest area against a stricter floor, for the record: arklet
# and cat both started by posix_spawn, cat given the names listed
# beforehand, so that neither time holds a shell's fork, glob or argument
# list (the shell's part of the floor above).
read -r strictMs strictFloorMs <<<"$("$spawnPair" "$runs" "$tmp/largest" "$tmp/strict" "$arklet")"
strictNote="largest against cat started by posix_spawn with the names listed beforehand (no shell in either time): $strictMs ms vs $strictFloorMs ms, $(ratio "$strictMs" "$strictFloorMs")x (no target)"
allNew sparse "$tmp/sparse" "$smallRuns" \
  "<= ${kQuickMs} ms, <= ${kHeaderRatio}x headers" "$kQuickMs" \
  "$kHeaderRatio" headers
allNew "32 KB lines" "$tmp/long" "$smallRuns" "RSS < 4 MiB" "" ""

# Steady state: one run builds the ledger, the timed runs find every
# message in it (each rewrites the same ledger).
steady() {
  local dir=$tmp/steady n rss ms floorMs r pair verdict=PASS why=()
  n=$(files "$dir")
  eval "$(freshCopy "$dir")"
  cd "$tmp/cwd"
  "$arklet" /D "$tmp/area" >/dev/null
  ledgerBytes=$(wc -c <"$tmp/area/MSGDUPE.AKL")
  rss=$(peakRss "$arklet" /D "$tmp/area")
  "$arklet" /D "$tmp/area" >"$tmp/report"
  grep -aq 'saved' "$tmp/report" && die "steady-state: a re-run saved messages"
  pair=$(timePair "$smallRuns" "" "$(runCommand "$tmp/area")" \
    "$(headerFloorCommand "$dir")")
  read -r ms floorMs <<<"$pair"
  r=$(ratio "$ms" "$floorMs")
  le "$ms" "$kQuickMs" || why+=(time)
  le "$r" "$kHeaderRatio" || why+=(ratio)
  rssOk "$rss" || why+=(memory)
  ((${#why[@]} == 0)) || verdict="FAIL (${why[*]})"
  row steady-state "$n" "$(bytes "$dir")" "$ms" "$floorMs" "$r" "$rss" \
    "<= ${kQuickMs} ms, <= ${kHeaderRatio}x headers" "$verdict"
}
steady

# The full area: all new, then in steady state, the ledger of the first run
# loaded and every message found in it. The time a message costs and the
# peak memory are shown against no target.
fullArea() {
  local dir=$tmp/full n prepare rss ms per areaBytes
  n=$(files "$dir")
  areaBytes=$(find "$dir" -maxdepth 1 -name '*.MSG' -exec cat {} + | wc -c)
  prepare=$(freshCopy "$dir")
  rss=$(checkedRun full "$prepare" "$n")
  ms=$(timeRuns "$fullRuns" "$prepare" "$(runCommand "$tmp/area")")
  per=$(awk -v t="$ms" -v n="$n" 'BEGIN { printf "%.2f", t * 1000 / n }')
  row "full, all new" "$n" "$areaBytes" "$ms" - - "$rss" \
    "$per us a message (no target)" -
  eval "$prepare"
  "$arklet" /D "$tmp/area" >/dev/null
  fullLedgerBytes=$(wc -c <"$tmp/area/MSGDUPE.AKL")
  rss=$(peakRss "$arklet" /D "$tmp/area")
  "$arklet" /D "$tmp/area" >"$tmp/report"
  grep -aq 'saved' "$tmp/report" && die "full steady-state: a re-run saved messages"
  ms=$(timeRuns "$fullRuns" "" "$(runCommand "$tmp/area")")
  per=$(awk -v t="$ms" -v n="$n" 'BEGIN { printf "%.2f", t * 1000 / n }')
  row "full, steady-state" "$n" "$areaBytes" "$ms" - - "$rss" \
    "$per us a message (no target)" -
}
fullArea

# The help run (-?, which asks for it: no argument is a usage error)
# against a C program's start, given the same argument. Without a
# controlling terminal (setsid) the help goes to standard output, as it
# does under cron.
helpRun() {
  local ms cMs r rss pair verdict=PASS why=() wrap=()
  command -v setsid >/dev/null && wrap=(setsid -w)
  pair=$(startTimes "$arklet" "$cTrue")
  read -r ms cMs <<<"$pair"
  pair=$(startTimes "$cxxTrue" "$cTrue")
  read -r cxxMs _ <<<"$pair"
  rss=$(peakRss "${wrap[@]}" "$arklet" '-?')
  r=$(ratio "$ms" "$cMs")
  le "$r" "$kHelpTolerance" || why+=(time)
  rssOk "$rss" || why+=(memory)
  ((${#why[@]} == 0)) || verdict="FAIL (${why[*]})"
  row "help (-?)" - - "$ms" "$cMs" "$r" "$rss" \
    "<= ${kHelpTolerance}x C start" "$verdict"
}
# startTimes PROGRAM OTHER: the medians of both run in turn with the one
# argument -? and, through setsid, without a controlling terminal.
startTimes() {
  "${wrap[@]}" "$BASH" -c "$(declare -f nowUs medianMs timeRuns timePair die)
    tmp=$(printf %q "$tmp")
    timePair $helpRuns '' $(printf %q "$(printf '%q %q >/dev/null' "$1" '-?')") \
      $(printf %q "$(printf '%q %q >/dev/null' "$2" '-?')")"
}
helpRun

# Linearity: what a message costs at three sizes, the run over an area of
# one message taken off (the start, the locks, the journal and the ledger's
# replacement are paid once a run), against the mean of the three.
linearity() {
  local oneMs size dir ms perMessage=() sizes=(100 1000 "$largestCount")
  oneMs=$(timeRuns "$smallRuns" "$(freshCopy "$tmp/one")" \
    "$(runCommand "$tmp/area")")
  for size in "${sizes[@]}"; do
    dir=$tmp/size$size
    [[ $size = "$largestCount" ]] && dir=$tmp/largest
    ms=$(timeRuns "$runs" "$(freshCopy "$dir")" "$(runCommand "$tmp/area")")
    perMessage+=("$(awk -v t="$ms" -v e="$oneMs" -v n="$size" \
      'BEGIN { printf "%.2f", (t - e) * 1000 / (n - 1) }')")
  done
  local mean
  mean=$(printf '%s\n' "${perMessage[@]}" | awk '{ s += $1 } END { printf "%.2f", s / NR }')
  local i verdict
  for i in 0 1 2; do
    verdict=PASS
    awk -v v="${perMessage[$i]}" -v m="$mean" -v t="$kLinearTolerance" \
      'BEGIN { d = (v - m) / m; if (d < 0) d = -d; exit !(d <= t) }' ||
      verdict="FAIL (not linear)"
    row "per message, ${sizes[$i]}" "${sizes[$i]}" - "${perMessage[$i]} us" \
      - - - "within 20 % of ${mean} us" "$verdict"
  done
  linearNote="per message: a run's time less that of an area of one message ($oneMs ms), over the messages beyond the first"
}
linearity

# --- limits: the edges the areas are chosen by --------------------------------

# A line of any length is archived, and a ledger is loaded up to the read
# cap, 8 MiB: one byte more gives error 14.
limitCheck() {
  local dir=$tmp/limit
  rm -rf "$dir"
  freshCwd
  "$makeArea" long-lines "$dir" 1 1 100000
  "$arklet" /D "$dir" >/dev/null 2>&1 && rcLine=0 || rcLine=$?
  if ((rcLine == 0)); then
    lineNote="line: 100,000 bytes are archived, wrapped (area uses $longLength)"
  else
    lineNote="line: UNEXPECTED: 100,000 bytes -> status $rcLine"
  fi
  rm -rf "$dir"
  mkdir "$dir"
  head -c 8388608 /dev/zero | tr '\0' 'k' >"$dir/MSGDUPE.AKL"
  freshCwd
  "$arklet" /D "$dir" >/dev/null 2>&1 && rcFits=0 || rcFits=$?
  head -c 8388609 /dev/zero | tr '\0' 'k' >"$dir/MSGDUPE.AKL"
  freshCwd
  "$arklet" /D "$dir" >"$tmp/report" 2>&1 && rcOver=0 || rcOver=$?
  if ((rcFits == 0 && rcOver == 1)) && grep -aq 'too big' "$tmp/report"; then
    ledgerNote="ledger: 8,388,608 bytes load, 8,388,609 give error 14"
  else
    ledgerNote="ledger: UNEXPECTED: 8,388,608 bytes -> status $rcFits, one more -> status $rcOver"
  fi
  rm -rf "$dir"
}
limitCheck

# --- report -------------------------------------------------------------------

say ""
say "== Arklet benchmark"
say "host:    $(nproc) CPUs, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null), $(uname -sr), load $(cut -d' ' -f1-3 /proc/loadavg)"
say "build:   ${build#"$repo"/} (Release), $(c++ --version | sed -n 1p)"
say "source:  $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?')$(
  [[ -n $(git -C "$repo" status --porcelain -- src 2>/dev/null) ]] &&
    echo ' with uncommitted changes in src/')"
say "areas:   $baseNote"
say "timing:  $timer; medians of $runs runs (largest), $smallRuns (other areas), $helpRuns (help)"
say "floor:   cat DIR/*.MSG > one file, same files, same warm cache; 'headers': a C"
say "         program that opens each file, reads its 190-byte header and closes it"
say ""
{
  printf 'area\tfiles\tbytes\tarklet ms\tfloor ms\tratio\tpeak RSS KiB\ttarget\tresult\n'
  printf '%s\n' "${rows[@]}"
} | column -t -s $'\t'
say ""
say "floor of the help run: the start of a C program (int main(void) { return 0; }, cc -O2);"
say "  the same empty program in C++ with libstdc++, libm and libgcc_s loaded: $cxxMs ms."
say "steady-state ledger: MSGDUPE.AKL of $ledgerBytes bytes; full area's: $fullLedgerBytes bytes (cap 8,388,608)."
say "$strictNote"
say "$linearNote"
say "full area: $fullCount messages of about 300 bytes; a run's time over the messages, start included"
say "$ledgerNote"
say "$lineNote"
[[ -x /usr/bin/time ]] ||
  say "peak RSS: n/a, /usr/bin/time is missing (Debian package 'time')."

# --- where the time goes ------------------------------------------------------

# --- per message ----------------------------------------------------------------

# figures AREA DIR KNOWN: system calls, instructions and archived bytes per
# message of one run over a fresh copy of DIR; KNOWN=1 runs once first, so
# that every message is in the ledger.
figures() {
  local area=$1 dir=$2 known=$3 n calls="n/a" instructions="n/a" archived
  n=$(files "$dir")
  prepareFigures() {
    eval "$(freshCopy "$dir")"
    if ((known)); then "$arklet" /D "$tmp/area" >/dev/null; fi
    rm -f "$tmp/cwd/NETMAIL.MSG"
  }
  prepareFigures
  if command -v strace >/dev/null; then
    strace -c -o "$tmp/strace" "$arklet" /D "$tmp/area" >/dev/null
    calls=$(awk -v n="$n" '$NF == "total" { printf "%.1f", $(NF - 2) / n }' \
      "$tmp/strace")
  fi
  local archiveBytes=0
  [[ -f $tmp/cwd/NETMAIL.MSG ]] && archiveBytes=$(wc -c <"$tmp/cwd/NETMAIL.MSG")
  archived=$(awk -v b="$archiveBytes" -v n="$n" 'BEGIN { printf "%.0f", b / n }')
  if command -v valgrind >/dev/null; then
    prepareFigures
    valgrind --tool=callgrind --callgrind-out-file="$tmp/figures.out" \
      "$arklet" /D "$tmp/area" >/dev/null 2>"$tmp/valgrind.err"
    instructions=$(callgrind_annotate "$tmp/figures.out" 2>/dev/null |
      awk -v n="$n" '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); printf "%.0f", $1 / n; done = 1 }')
  fi
  figureRows+=("$(printf '%s\t%s\t%s\t%s\t%s' "$area" "$n" "$calls" \
    "$instructions" "$archived")")
}
figureRows=()
figures largest "$tmp/largest" 0
figures typical "$tmp/typical" 0
figures steady-state "$tmp/steady" 1
figures sparse "$tmp/sparse" 0
say ""
say "== per message (one run each; instructions by valgrind --tool=callgrind)"
{
  printf 'area\tfiles\tsystem calls\tinstructions\tarchived bytes\n'
  printf '%s\n' "${figureRows[@]}"
} | column -t -s $'\t'

say ""
say "== where the time goes: largest area ($largestCount messages, all new)"
eval "$(freshCopy "$tmp/largest")"
if [[ -x /usr/bin/time ]]; then
  /usr/bin/time -f '%e s elapsed, %U s user, %S s system' -o "$tmp/times" \
    "$arklet" /D "$tmp/area" >/dev/null
  say "one run: $(cat "$tmp/times")"
  eval "$(freshCopy "$tmp/largest")"
fi
if command -v strace >/dev/null; then
  strace -c -o "$tmp/strace" "$arklet" /D "$tmp/area" >/dev/null
  calls=$(awk '$NF == "total" { print $(NF - 2) }' "$tmp/strace")
  say "system calls: $calls in all, $(awk -v c="$calls" -v n="$largestCount" \
    'BEGIN { printf "%.1f", c / n }') per message (strace -c):"
  sed -n '3,11p' "$tmp/strace" | awk '{ printf "  %-14s %8s calls\n", $NF, $4 }'
  eval "$(freshCopy "$tmp/largest")"
fi
# The function rows of a callgrind_annotate listing, with object files and
# source paths left out and the standard library's long names shortened.
functionRows() {
  awk -v max="$2" 'n < max && $1 ~ /^[0-9,]+$/ && $2 ~ /^\(/ &&
      !/PROGRAM TOTALS|below main|libc_start|ld-linux|\?\?\?:main |\?\?\?:0x/ {
        print; n++ }' "$1" |
    sed -E 's/ \[[^]]*\]$//; s/%\)  (\?\?\?|[^ :]*\.[A-Za-z]+):/%)  /' |
    sed -E 's/std::basic_string_view<char, std::char_traits<char> >/std::string_view/g;
            s/std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >/std::string/g;
            s/std::default_delete<([^>]*)>/D/g; s/\[abi:cxx11\]//g' |
    cut -c1-140 | sed 's/^/    /'
}

perfOk=0
if command -v perf >/dev/null; then
  # A counter the machine lacks shows as "<not supported>", not a number.
  counted=$(perf stat -x, -e instructions true 2>&1 >/dev/null || true)
  [[ $counted =~ (^|$'\n')[0-9] ]] && perfOk=1
fi
if ((perfOk)); then
  say "perf stat -e instructions,cycles,task-clock:"
  perf stat -e instructions,cycles,task-clock "$arklet" /D "$tmp/area" \
    2>&1 >/dev/null | sed -n '/Performance/,$p' | sed '/^$/d'
elif command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null; then
  say "perf counters not available here; valgrind --tool=callgrind instruction counts:"
  valgrind --tool=callgrind --callgrind-out-file="$tmp/callgrind.out" \
    "$arklet" /D "$tmp/area" >/dev/null 2>"$tmp/valgrind.err" ||
    die "callgrind run failed: $(tail -3 "$tmp/valgrind.err")"
  callgrind_annotate "$tmp/callgrind.out" 2>/dev/null >"$tmp/self.txt"
  callgrind_annotate --inclusive=yes "$tmp/callgrind.out" 2>/dev/null \
    >"$tmp/inclusive.txt"
  say "  total: $(awk '/PROGRAM TOTALS/ { print $1; exit }' "$tmp/self.txt") instructions"
  say "  top 10 functions by own instructions:"
  functionRows "$tmp/self.txt" 10
  say "  top entries by instructions including callees:"
  functionRows "$tmp/inclusive.txt" 12
else
  say "neither perf counters nor valgrind are available: no profile."
fi
