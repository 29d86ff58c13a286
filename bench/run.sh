#!/usr/bin/env bash
# Benchmark: times whole arklet runs against the least a C program can do
# for the same job, measured in the same rounds.
#
#   bench/run.sh [quick|profile] [PATTERN]
#
# Without a mode, every row is timed: ROUNDS interleaved rounds (default
# 101; BIG_ROUNDS, default ROUNDS, for the areas of 10,000 messages and more),
# each round arklet, its floor and, for the rows of new and known messages,
# the floor's checked form, all started by posix_spawn (bench/spawn_pair.c),
# and the medians compared. `quick` times the rows
# of up to 1,300 messages with 21 rounds. `profile` counts system calls
# (strace -f -c) and instructions (perf stat, or valgrind's callgrind where
# the machine has no counters) per message for arklet and its floor, and
# the system calls of the checked floor.
# PATTERN, an extended regular expression, picks rows by name.
#
# The floors, the empty C program and the area maker are built by this
# script into its temporary directory; arklet is built with the project's
# CMake as a Release build in BUILD_DIR (default build-bench), which is
# refused when configured with another build type. The areas live on a
# tmpfs the script finds (BENCH_TMP, /dev/shm, XDG_RUNTIME_DIR, /run/shm,
# /tmp, the first that is tmpfs). KEEP=1 keeps them. REV=REVISION (a
# branch, tag or commit) times the program of that revision instead of
# this tree's, built in the temporary directory.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=timing
case ${1:-} in
quick | profile)
  mode=$1
  shift
  ;;
esac
pattern=${1:-}
build=${BUILD_DIR:-build-bench}
[[ $build = /* ]] || build=$repo/$build
if [[ $mode = quick ]]; then
  rounds=${ROUNDS:-21}
  bigRounds=${BIG_ROUNDS:-21}
  [[ -n $pattern ]] || pattern='^(new|steady) (1|50|100|200|330|1000|1300) |^empty|^help'
else
  rounds=${ROUNDS:-101}
  bigRounds=${BIG_ROUNDS:-$rounds}
fi
kBigArea=10000            # areas this large are timed BIG_ROUNDS times
kFullCount=32767          # the highest number a message's name can have
kFlatTolerance=10         # per cent: cost per message from 100 to 32,767

say() { printf '%s\n' "$*"; }
die() {
  printf 'bench: %s\n' "$*" >&2
  exit 1
}

# --- rows -----------------------------------------------------------------------

# Every row: NAME KIND AREA, KIND one of new (no archive, no ledger: every
# message is archived), steady (every message in the ledger already), empty
# (an empty netmail directory) and help (-?). AREA names the directory
# under $tmp/areas. "real" areas hold messages of 1 to 4 KB in turn with the
# generator's names, subjects and kludge lines; "short" ones the same with
# the shortest keys that tell them apart; "small" ones messages of 300
# bytes, the series the cost per message is compared along.
allRows=(
  "new 1 small|new|small1"
  "new 50 real|new|real50"
  "new 100 small|new|small100"
  "new 200 real|new|real200"
  "new 330 real|new|real330"
  "new 1000 small|new|small1000"
  "new 1300 short|new|short1300"
  "new 10000 small|new|small10000"
  "new 32767 small|new|small32767"
  "steady 1 small|steady|small1"
  "steady 330 real|steady|real330"
  "steady 1300 short|steady|short1300"
  "steady 32767 small|steady|small32767"
  "empty directory|empty|empty"
  "help -?|help|-"
)
selected=()
for spec in "${allRows[@]}"; do
  name=${spec%%|*}
  if [[ -z $pattern || $name =~ $pattern ]]; then
    selected+=("$spec")
  fi
done
((${#selected[@]} > 0)) || die "no row matches '$pattern'"

# --- build --------------------------------------------------------------------

if [[ -f $build/CMakeCache.txt ]]; then
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  [[ $type = Release ]] ||
    die "$build is a '$type' build; give an empty BUILD_DIR or leave it unset"
fi

# The first writable tmpfs of the usual places, or nothing.
findTmpfs() {
  local dir
  for dir in "${BENCH_TMP:-}" /dev/shm "${XDG_RUNTIME_DIR:-}" /run/shm /tmp; do
    [[ -n $dir && -d $dir && -w $dir ]] || continue
    if [[ $(stat -f -c %T "$dir" 2>/dev/null) = tmpfs ]]; then
      printf '%s' "$dir"
      return
    fi
  done
}
base=$(findTmpfs)
if [[ -n $base ]]; then
  baseNote="tmpfs ($base)"
else
  base=${TMPDIR:-/tmp}
  baseNote="$base, NOT tmpfs: the disk's writes and fsyncs are in the figures"
fi
tmp=$(mktemp -d "$base/arklet-bench.XXXXXX")
if [[ ${KEEP:-0} = 1 ]]; then
  trap 'say "areas kept in $tmp"' EXIT
else
  trap 'rm -rf "$tmp"' EXIT
fi

# REV: the program's sources of that revision, exported into the temporary
# directory and built there; the benchmark itself stays this tree's.
source=$repo
if [[ -n ${REV:-} ]]; then
  revision=$(git -C "$repo" rev-parse --short "$REV^{commit}") ||
    die "REV '$REV' names no commit"
  source=$tmp/source
  mkdir "$source"
  git -C "$repo" archive "$revision" | tar -x -C "$source"
  build=$tmp/build
fi
say "== building a Release arklet in ${build#"$repo"/}; the floors in $tmp/bin"
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DARKLET_TESTS=OFF >/dev/null 2>&1 ||
  cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DARKLET_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target arklet msggen >/dev/null
bin=$tmp/bin
mkdir "$bin"
cc -O2 "$repo/bench/floor.c" -o "$bin/floor"
cc -O2 "$repo/bench/spawn_pair.c" -o "$bin/spawn_pair"
printf 'int main(void) { return 0; }\n' >"$bin/empty_main.c"
cc -O2 "$bin/empty_main.c" -o "$bin/empty_main"
c++ -std=c++20 -O2 -I"$source/src" "$source/src/testing/stored_message.cc" \
  "$repo/bench/make_area.cc" -o "$bin/make_area"
arklet=$build/arklet
msggen=$build/msggen
floor=$bin/floor
emptyMain=$bin/empty_main
spawnPair=$bin/spawn_pair

# --- areas ----------------------------------------------------------------------

areas=$tmp/areas
mkdir "$areas"

# mixedArea DIR COUNT SEED: COUNT messages of 1, 2, 3 and 4 KB in turn, with
# the generator's kludge lines (MSGID always, INTL and FMPT in some).
mixedArea() {
  local dir=$1 count=$2 seed=$3 b parts=()
  for b in 0 1 2 3; do
    "$msggen" area "$tmp/part$b" $(((count - b + 3) / 4)) $((1024 * (b + 1))) \
      $((seed + b)) >/dev/null
    parts+=("$tmp/part$b")
  done
  "$makeArea" interleave "$dir" "${parts[@]}"
  rm -rf "${parts[@]}"
}
makeArea=$bin/make_area

# makeAreaNamed NAME: generates $areas/NAME once.
makeAreaNamed() {
  local name=$1 dir=$areas/$1 count
  [[ -d $dir || $name = - ]] && return
  count=${name//[!0-9]/}
  case $name in
  real*) mixedArea "$dir" "$count" "$count" ;;
  short*)
    mixedArea "$dir" "$count" $((count + 1))
    "$makeArea" short-keys "$dir"
    ;;
  small*) "$msggen" area "$dir" "$count" 300 4242 >/dev/null ;;
  empty) mkdir "$dir" ;;
  *) die "unknown area $name" ;;
  esac
}

say "== generating the areas in $baseNote"
for spec in "${selected[@]}"; do
  IFS='|' read -r _ _ area <<<"$spec"
  makeAreaNamed "$area"
done

files() { find "$1" -maxdepth 1 -name '*.MSG' | wc -l; }

# --- state ------------------------------------------------------------------------

# The files a run leaves, removed before each round of a row that starts
# from nothing: the archive and its journal in the current directory, the
# ledger (and its replacement) in the netmail directory, the floors' copies.
resetPaths() {
  local cwd=$1 dir=$2
  printf '%s\n' "$cwd/NETMAIL.MSG" "$cwd/NETMAIL.MSG.undo" "$cwd/floor.out" \
    "$cwd/checked.out" "$dir/MSGDUPE.AKL" "$dir/MSGDUPE.AKL.new"
}

# prepareRow KIND CWD DIR: brings the row's files to the state each of its
# rounds starts from, checking on the way that arklet does the row's job.
prepareRow() {
  local kind=$1 cwd=$2 dir=$3 n path
  rm -rf "$cwd"
  mkdir "$cwd"
  [[ $kind = help ]] && return
  while read -r path; do rm -f "$path"; done < <(resetPaths "$cwd" "$dir")
  n=$(files "$dir")
  (cd "$cwd" && "$arklet" /D "$dir") >"$tmp/report" 2>&1 ||
    die "$dir: arklet failed: $(tail -2 "$tmp/report")"
  if ((n > 0)); then
    grep -aq "$n message(s) saved" "$tmp/report" ||
      die "$dir: the report does not say $n saved"
    local records
    records=$(grep -ac $'^\x03\x03\x03\x03\r$' "$cwd/NETMAIL.MSG" || true)
    ((records == n)) || die "$dir: NETMAIL.MSG holds $records records, not $n"
  fi
  if [[ $kind = new ]]; then
    "$floor" all "$dir" "$cwd/floor.out" || die "$dir: the floor failed"
    local want got
    want=$(find "$dir" -maxdepth 1 -name '*.MSG' -exec cat {} + | wc -c)
    got=$(wc -c <"$cwd/floor.out")
    ((want == got)) || die "$dir: the floor copied $got bytes, not $want"
    "$floor" checked-all "$dir" "$cwd/checked.out" ||
      die "$dir: the checked floor failed"
    cmp -s "$cwd/floor.out" "$cwd/checked.out" ||
      die "$dir: the checked floor copied other bytes than the floor"
  fi
  if [[ $kind = steady ]]; then
    (cd "$cwd" && "$arklet" /D "$dir") >"$tmp/report" 2>&1 ||
      die "$dir: arklet failed: $(tail -2 "$tmp/report")"
    grep -aq 'saved' "$tmp/report" && die "$dir: a second run saved messages"
  else
    while read -r path; do rm -f "$path"; done < <(resetPaths "$cwd" "$dir")
  fi
  return 0
}

# The argument vectors of a row, one word a line, each program's preceded
# by "--" and the directory it runs in: arklet's, the floor's and, for new
# and known messages, the checked floor's.
commands() {
  local kind=$1 cwd=$2 dir=$3
  case $kind in
  new) printf '%s\n' -- "$cwd" "$arklet" /D "$dir" -- "$cwd" "$floor" all "$dir" "$cwd/floor.out" \
    -- "$cwd" "$floor" checked-all "$dir" "$cwd/checked.out" ;;
  steady) printf '%s\n' -- "$cwd" "$arklet" /D "$dir" -- "$cwd" "$floor" headers "$dir" \
    -- "$cwd" "$floor" checked-headers "$dir" ;;
  empty) printf '%s\n' -- "$cwd" "$arklet" /D "$dir" -- "$cwd" "$emptyMain" ;;
  help) printf '%s\n' -- "$cwd" "$arklet" '-?' -- "$cwd" "$emptyMain" '-?' ;;
  esac
}

# --- timing -------------------------------------------------------------------------

declare -A arkletMs floorMs checkedMs arkletKiB floorKiB messages ledgerBytes arkletUs floorUs
selfKiB=0

# timeRow SPEC: times one row and stores its figures by its name. A row of
# new or known messages is timed with the run over the one small message
# of its kind in the same rounds: a run over one message holds everything
# a run pays once (start, locks, journal, the ledger's replacement), so the
# median difference over n - 1 is what a message costs.
timeRow() {
  local name kind area dir cwd n count resets=() argv=() path
  IFS='|' read -r name kind area <<<"$1"
  dir=$areas/$area
  cwd=$tmp/cwd/${area}-$kind
  mkdir -p "$tmp/cwd"
  prepareRow "$kind" "$cwd" "$dir"
  n=0
  [[ $kind = help ]] || n=$(files "$dir")
  count=$rounds
  ((n >= kBigArea)) && count=$bigRounds
  mapfile -t argv < <(commands "$kind" "$cwd" "$dir")
  local resetting=0 based=0 baseCwd baseDir=$areas/small1
  [[ $kind = new || $kind = empty ]] && resetting=1
  ((resetting)) && while read -r path; do resets+=(-r "$path"); done < <(resetPaths "$cwd" "$dir")
  if [[ $kind = new || $kind = steady ]] && ((n > 1)); then
    based=1
    makeAreaNamed small1
    baseCwd=$tmp/cwd/small1-$kind-base
    prepareRow "$kind" "$baseCwd" "$baseDir"
    ((resetting)) && while read -r path; do resets+=(-r "$path"); done < <(resetPaths "$baseCwd" "$baseDir")
    mapfile -t -O "${#argv[@]}" argv < <(commands "$kind" "$baseCwd" "$baseDir")
  fi
  local out a f c=- ak fk self da=- df=-
  out=$("$spawnPair" "$count" "${resets[@]}" "${argv[@]}") ||
    die "$name: the timed rounds failed"
  if [[ $kind = new || $kind = steady ]]; then
    read -r a f c ak fk _ self da df _ <<<"$out"
  else
    read -r a f ak fk self da df <<<"$out"
  fi
  arkletMs[$name]=$a
  floorMs[$name]=$f
  checkedMs[$name]=$c
  arkletKiB[$name]=$ak
  floorKiB[$name]=$fk
  messages[$name]=$n
  arkletUs[$name]=-
  floorUs[$name]=-
  if ((based)); then
    arkletUs[$name]=$(awk -v d="$da" -v n="$n" 'BEGIN { printf "%.2f", d * 1000 / (n - 1) }')
    floorUs[$name]=$(awk -v d="$df" -v n="$n" 'BEGIN { printf "%.2f", d * 1000 / (n - 1) }')
  fi
  ledgerBytes[$name]=0
  [[ -f $dir/MSGDUPE.AKL && $kind != help ]] &&
    ledgerBytes[$name]=$(wc -c <"$dir/MSGDUPE.AKL")
  ((self > selfKiB)) && selfKiB=$self
  local checked=
  [[ $c = - ]] || checked=$(printf '  %9s ms' "$c")
  printf '  %-20s %6s rounds  %9s ms  %9s ms%s\n' "$name" "$count" "$a" "$f" "$checked"
}

# The ratio of two figures, two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# Whether A <= B.
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

# The ratio a row is held to: all new within 1.15x of the C floor from 200
# messages up (1.25x below), steady state within 1.25x of the header floor,
# an empty directory and the help within 1.1x of a C program's start.
target() {
  local name=$1 kind n
  kind=${name%% *}
  n=${messages[$name]}
  case $kind in
  new) if ((n >= 200)); then echo 1.15; elif ((n >= 50)); then echo 1.25; fi ;;
  steady) ((n >= 330)) && echo 1.25 ;;
  empty | help) echo 1.10 ;;
  esac
  return 0
}

hostNote() {
  say "host:    $(nproc) CPUs, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null), $(uname -sr)"
  say "load:    ${startLoad:+$startLoad at the start, }$(cut -d' ' -f1-3 /proc/loadavg) at the end (1, 5 and 15 minutes)"
  say "build:   ${build#"$repo"/} (Release), $(c++ --version | sed -n 1p)"
  if [[ -n ${REV:-} ]]; then
    say "source:  $REV ($revision); the benchmark from $(git -C "$repo" rev-parse --short HEAD)"
  else
    say "source:  $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?')$(
      [[ -n $(git -C "$repo" status --porcelain -- src 2>/dev/null) ]] &&
        echo ' with uncommitted changes in src/')"
  fi
  say "areas:   $baseNote"
}

timeAll() {
  local spec name started=$SECONDS
  startLoad=$(cut -d' ' -f1-3 /proc/loadavg)
  say "== timing: $rounds rounds a row, $bigRounds for areas of $kBigArea messages and more"
  for spec in "${selected[@]}"; do timeRow "$spec"; done

  local rows=() t r c vc result per fper limit
  for spec in "${selected[@]}"; do
    name=${spec%%|*}
    t=$(target "$name")
    r=$(ratio "${arkletMs[$name]}" "${floorMs[$name]}")
    c=${checkedMs[$name]}
    vc=-
    [[ $c = - ]] || vc=$(ratio "${arkletMs[$name]}" "$c")
    result=-
    # Peak memory: the floor's, 1 MiB and twice the ledger.
    limit=$((${floorKiB[$name]} + 1024 + 2 * ${ledgerBytes[$name]} / 1024))
    local why=()
    [[ -n $t ]] && ! le "$r" "$t" && why+=(time)
    ((${arkletKiB[$name]} <= limit)) || why+=(memory)
    if [[ -n $t || ${#why[@]} -gt 0 ]]; then
      result=met
      ((${#why[@]} == 0)) || result="NOT MET (${why[*]})"
    fi
    per=${arkletUs[$name]}
    fper=${floorUs[$name]}
    rows+=("$(printf '%s\t' "$name" "${messages[$name]}" "${arkletMs[$name]}" \
      "${floorMs[$name]}" "$r" "$c" "$vc" "${t:+<= ${t}x}" "$per" "$fper" \
      "${arkletKiB[$name]}" "${floorKiB[$name]}" "$limit" "$result")")
  done

  say ""
  say "== Arklet benchmark"
  hostNote
  say "timing:  medians of $rounds interleaved rounds ($bigRounds from $kBigArea messages), posix_spawn, one warm-up"
  say ""
  {
    printf 'row\tmsgs\tarklet ms\tfloor ms\tratio\tchecked ms\tvs checked\ttarget\tus/msg\tfloor us/msg\tarklet KiB\tfloor KiB\tKiB limit\tresult\n'
    printf '%s\n' "${rows[@]}"
  } | column -t -s $'\t'
  say ""
  say "floors: new rows 'floor all' (list, open, fstat, read, close each *.MSG; write 64 KiB"
  say "  batches), steady rows 'floor headers' (list; open, read 190 bytes, close), empty and"
  say "  help rows an empty C main (cc -O2). ratio: arklet ms / floor ms, the figure target"
  say "  and result hold. checked ms: the checked floor in the same rounds, the floor plus"
  say "  the status calls a run that keeps arklet's guarantees cannot leave out ('floor"
  say "  checked-all': an fstat after each message's last read as well; 'floor"
  say "  checked-headers': an fstat before each header's read); vs checked: arklet ms /"
  say "  checked ms, what arklet costs beyond those calls. us/msg: the median of t(n) - t(1)"
  say "  over n - 1, t(1) a run over one small message of the same kind in the same round."
  say "  KiB: the peak resident set (wait4's ru_maxrss), the largest of the rounds; a program"
  say "  cannot show less than about the harness's own $selfKiB KiB. KiB limit: the floor's + 1 MiB"
  say "  + twice the ledger."
  flatNote
  say "took: $((SECONDS - started)) s of timing"
}

# The spread of the cost per message along the small series, all new, for
# arklet (held to the target) and for the floor (how flat the machine is).
flatNote() {
  local sizes=(100 1000 10000 "$kFullCount") size name values=()
  for size in "${sizes[@]}"; do
    name="new $size small"
    [[ -n ${arkletMs[$name]:-} ]] || continue
    values+=("$size ${arkletUs[$name]} ${floorUs[$name]}")
  done
  ((${#values[@]} >= 2)) || return 0
  printf '%s\n' "${values[@]}" | awk -v tol="$kFlatTolerance" '
    function spread(lo, hi) { return lo > 0 ? (hi - lo) * 100 / lo : 0 }
    { s = s sep $1 ": " $2 " us"; sep = ", "
      if (NR == 1 || $2 < lo) lo = $2; if (NR == 1 || $2 > hi) hi = $2
      if (NR == 1 || $3 < flo) flo = $3; if (NR == 1 || $3 > fhi) fhi = $3 }
    END { a = spread(lo, hi)
          printf "cost per message, all new, small series: %s; spread %.0f %% (target <= %d %%: %s);\n",
            s, a, tol, a <= tol ? "met" : "NOT MET"
          printf "  the floor'"'"'s spread along the same series: %.0f %%\n", spread(flo, fhi) }'
}

# --- profile ------------------------------------------------------------------------

perfOk=0
if command -v perf >/dev/null; then
  # A counter the machine lacks shows as "<not supported>", not a number.
  counted=$(perf stat -x, -e instructions:u true 2>&1 >/dev/null || true)
  [[ $counted =~ (^|$'\n')[0-9] ]] && perfOk=1
fi

# instructions ARGV...: the user-space instructions of one run.
instructions() {
  if ((perfOk)); then
    setsid -w perf stat -x, -e instructions:u -o "$tmp/perf" "$@" </dev/null >/dev/null 2>&1
    awk -F, '/instructions/ { print $1; exit }' "$tmp/perf"
  elif command -v valgrind >/dev/null; then
    setsid -w valgrind --tool=callgrind --callgrind-out-file="$tmp/callgrind.out" "$@" \
      </dev/null >/dev/null 2>"$tmp/valgrind.err" ||
      die "callgrind failed: $(tail -3 "$tmp/valgrind.err")"
    awk '/^totals:|^summary:/ { print $2; exit }' "$tmp/callgrind.out"
  else
    echo 0
  fi
}

# systemCalls OUT ARGV...: the system calls of one run (children included),
# their table left in OUT.
systemCalls() {
  local out=$1
  shift
  setsid -w strace -f -c -o "$out" "$@" </dev/null >/dev/null 2>&1
  awk '$NF == "total" { print $(NF - 2) }' "$out"
}

# The function rows of a callgrind listing, object files and source paths
# left out and the standard library's long names shortened.
functionRows() {
  callgrind_annotate "$tmp/callgrind.out" 2>/dev/null |
    awk -v max="$1" 'n < max && $1 ~ /^[0-9,]+$/ && $2 ~ /^\(/ &&
      !/PROGRAM TOTALS|below main|libc_start|ld-linux|\?\?\?:0x/ { print; n++ }' |
    sed -E 's/ \[[^]]*\]$//; s/%\)  (\?\?\?|[^ :]*\.[A-Za-z]+):/%)  /' |
    sed -E 's/std::basic_string_view<char, std::char_traits<char> >/std::string_view/g;
            s/std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >/std::string/g;
            s/\[abi:cxx11\]//g' |
    cut -c1-130 | sed 's/^/    /'
}

# The busiest calls of a strace table, per message: "name n.n ...".
callMix() {
  awk -v n="$2" 'NR > 2 && $1 ~ /^[0-9.]+$/ && $NF != "total" && $4 ~ /^[0-9]+$/ {
      printf "%s %.2f\n", $NF, $4 / n }' "$1" | sort -k2,2nr | head -6 |
    tr '\n' ' '
}

profileAll() {
  command -v strace >/dev/null || die "profile needs strace"
  local how="valgrind --tool=callgrind"
  ((perfOk)) && how="perf stat -e instructions:u"
  say "== profile: system calls by strace -f -c, instructions by $how"
  startLoad=$(cut -d' ' -f1-3 /proc/loadavg)
  local rows=() spec name kind area dir cwd n argv=() aCalls fCalls cCalls aIns fIns d
  for spec in "${selected[@]}"; do
    IFS='|' read -r name kind area <<<"$spec"
    dir=$areas/$area
    cwd=$tmp/cwd/${area}-$kind-profile
    mkdir -p "$tmp/cwd"
    prepareRow "$kind" "$cwd" "$dir"
    n=0
    [[ $kind = help ]] || n=$(files "$dir")
    d=$n
    ((d > 0)) || d=1
    mapfile -t argv < <(commands "$kind" "$cwd" "$dir")
    # argv: -- DIR ARKLET... -- DIR FLOOR... [-- DIR CHECKED...]; marks
    # holds where each "--" stands, and the end.
    local marks=() k
    for ((k = 0; k < ${#argv[@]}; k++)); do
      [[ ${argv[$k]} = -- ]] && marks+=("$k")
    done
    marks+=("${#argv[@]}")
    local a=("${argv[@]:marks[0]+2:marks[1]-marks[0]-2}")
    local f=("${argv[@]:marks[1]+2:marks[2]-marks[1]-2}") c=()
    ((${#marks[@]} > 3)) && c=("${argv[@]:marks[2]+2:marks[3]-marks[2]-2}")
    clean() {
      [[ $kind = new || $kind = empty ]] || return 0
      local path
      while read -r path; do rm -f "$path"; done < <(resetPaths "$cwd" "$dir")
    }
    clean
    aCalls=$(cd "$cwd" && systemCalls "$tmp/strace.arklet" "${a[@]}")
    clean
    fCalls=$(cd "$cwd" && systemCalls "$tmp/strace.floor" "${f[@]}")
    clean
    cCalls=-
    if ((${#c[@]} > 0)); then
      cCalls=$(cd "$cwd" && systemCalls "$tmp/strace.checked" "${c[@]}")
      clean
    fi
    fIns=$(cd "$cwd" && instructions "${f[@]}")
    clean
    aIns=$(cd "$cwd" && instructions "${a[@]}")
    local per=(- - - - -) unit="a run"
    if ((n > 0)); then
      unit="a message"
      per=("$(awk -v c="$aCalls" -v n="$n" 'BEGIN { printf "%.2f", c / n }')"
        "$(awk -v c="$fCalls" -v n="$n" 'BEGIN { printf "%.2f", c / n }')"
        "$(awk -v c="$aIns" -v n="$n" 'BEGIN { printf "%.0f", c / n }')"
        "$(awk -v c="$fIns" -v n="$n" 'BEGIN { printf "%.0f", c / n }')"
        "$(awk -v c="$cCalls" -v n="$n" 'BEGIN { printf "%.2f", c / n }')")
      [[ $cCalls = - ]] && per[4]=-
    fi
    rows+=("$(printf '%s\t' "$name" "$n" "$aCalls" "$fCalls" "$cCalls" "${per[0]}" \
      "${per[1]}" "${per[4]}" "$aIns" "$fIns" "${per[2]}" "${per[3]}")")
    say "  $name: arklet $aCalls calls, $aIns instructions; floor $fCalls calls, $fIns instructions${c[0]:+; checked floor $cCalls calls}"
    say "    arklet's calls $unit: $(callMix "$tmp/strace.arklet" "$d")"
    say "    floor's calls $unit:  $(callMix "$tmp/strace.floor" "$d")"
    ((${#c[@]} > 0)) && say "    checked floor's calls $unit: $(callMix "$tmp/strace.checked" "$d")"
    if ((!perfOk)) && [[ ${PROFILE_TOP:-8} -gt 0 ]] &&
      command -v callgrind_annotate >/dev/null; then
      say "    arklet's busiest functions (own instructions):"
      functionRows "${PROFILE_TOP:-8}"
    fi
  done
  say ""
  say "== system calls and instructions"
  hostNote
  say ""
  {
    printf 'row\tmsgs\tarklet calls\tfloor calls\tchecked calls\tcalls/msg\tfloor calls/msg\tchecked calls/msg\tarklet instr\tfloor instr\tinstr/msg\tfloor instr/msg\n'
    printf '%s\n' "${rows[@]}"
  } | column -t -s $'\t'
  say ""
  say "per message: the run's total over its messages, start included. checked: the"
  say "  checked floor of new and steady rows (the floor plus the status calls arklet's"
  say "  guarantees take), its system calls only. Instructions are user space only. Every"
  say "  program runs in a session of its own, without a controlling terminal, as under cron."
}

if [[ $mode = profile ]]; then
  profileAll
else
  timeAll
fi
