#!/usr/bin/env bash
# The archive rotation of the example logrotate file, run between arklet
# runs, while runs are going on and after a killed run: every message
# written is in exactly one record of the rotated archives and the new one.
# Where logrotate is installed, the last rotation is logrotate's own, with
# the example file, and rotates the report log too.
#
#   bash tests/rotation_test.sh ARKLET MSGGEN LOGROTATE_EXAMPLE
set -euo pipefail
arklet=$1 msggen=$2 example=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s: expected %q, got %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

archive=$tmp/archive netmail=$tmp/netmail
mkdir "$archive" "$netmail" "$tmp/bin"
# The example's archive rotation, for this archive directory.
script=$(sed -n '/^[[:space:]]*firstaction$/,/^[[:space:]]*endscript$/p' \
  "$example" | sed '1d;$d' | sed "s|/var/spool/fido/archive|$archive|g")
case $script in
*flock*mv*) ;;
*)
  echo "FAIL: no firstaction script that renames under flock in $example"
  exit 1
  ;;
esac
# Every rotation is on a day of its own, so that each rotated archive gets
# a name of its own.
cat >"$tmp/bin/date" <<STUB
#!/bin/sh
day=\$((\$(cat "$tmp/day" 2>/dev/null || echo 0) + 1))
echo "\$day" >"$tmp/day"
printf '2026%04d\n' "\$day"
STUB
chmod +x "$tmp/bin/date"
rotate() {
  rotated=0
  PATH="$tmp/bin:$PATH" sh -c "$script" 2>"$tmp/rotate.err" || rotated=$?
}

written=0 next=0
add() {  # add COUNT SIZE SEED: COUNT new messages after the last one
  rm -rf "$tmp/new"
  "$msggen" area "$tmp/new" "$1" "$2" "$3"
  local i
  for ((i = 1; i <= $1; i++)); do
    mv "$tmp/new/$i.MSG" "$netmail/$((next + i)).MSG"
  done
  next=$((next + $1)) written=$((written + $1))
}
run() {  # one run; a run that completes leaves the tosser to remove them
  status=0
  (cd "$archive" && "$arklet" /D "$netmail" >>arklet.log) 2>>"$tmp/stderr" ||
    status=$?
  if [ "$status" -eq 0 ]; then rm -f "$netmail"/*.MSG; fi
}

# Between runs.
add 60 2000 1
run
rotate
check "between runs: the rotation goes" "0 NETMAIL.MSG-20260001" \
  "$rotated $(cd "$archive" && echo NETMAIL.MSG*)"
add 60 2000 2
run
check "between runs: the next run completes" 0 "$status"

# While runs are going on: each rotation starts with a run, and one waits
# for the other, whichever takes the archive directory's lock first.
for seed in 3 4 5; do
  add 150 8000 "$seed"
  run &
  rotate
  wait $!
  check "during run $seed: the rotation goes" 0 "$rotated"
done
check "during runs: every run completed" "" "$(cat "$tmp/stderr")"

# After a killed run: its journal keeps the archive from being rotated,
# until the next run has cut the torn record off it.
# Its messages are larger than a batch of records, so that they go out as
# they are made, and the kill is likely to tear one.
size() { stat -c %s "$archive/NETMAIL.MSG" 2>/dev/null || echo 0; }
add 20 300000 6
before=$(size)
(cd "$archive" && exec "$arklet" /D "$netmail" >/dev/null) &
pid=$!
until (($(size) > before + 1000000)) || ! kill -0 "$pid" 2>/dev/null; do
  :
done
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
if [ -e "$archive/NETMAIL.MSG.undo" ]; then
  rotate
  check "after a killed run: the rotation waits" 1 "$rotated"
  check "after a killed run: the archive stays" yes \
    "$([ -e "$archive/NETMAIL.MSG" ] && echo yes)"
else
  echo "note: the run ended before it could be killed"
fi
run
check "after a killed run: the next run completes" 0 "$status"
check "after a killed run: the next run removes the journal" no \
  "$([ -e "$archive/NETMAIL.MSG.undo" ] && echo yes || echo no)"
add 20 2000 7
run

# The last rotation, with the report log: logrotate's own where it is
# installed, else the script as before.
if command -v logrotate >/dev/null; then
  sed "s|/var/spool/fido/archive|$archive|g; s|fido fido|$(id -un) $(id -gn)|g" \
    "$example" >"$tmp/logrotate.conf"
  PATH="$tmp/bin:$PATH" logrotate -f -s "$tmp/logrotate.state" \
    "$tmp/logrotate.conf" 2>"$tmp/rotate.err" && rotated=0 || rotated=$?
  check "logrotate: the log is rotated" yes \
    "$([ -e "$archive/arklet.log.1" ] && [ -e "$archive/arklet.log" ] && echo yes)"
else
  echo "note: logrotate is not installed; the script rotates the last time"
  rotate
fi
check "last rotation: it goes" 0 "$rotated"
add 20 2000 8
run

# Every record once: as many start lines as messages written, no record
# twice, and every file made of whole records.
records=0
for file in "$archive"/NETMAIL.MSG*; do
  starts=$(grep -c $'^\x03\x03\x03\x03\r$' "$file" || true)
  ends=$(grep -c $'^\x04\x04\x04\x04\r$' "$file" || true)
  check "${file##*/}: whole records" "$starts" "$ends"
  records=$((records + starts))
done
check "records in all archives" "$written" "$records"
# A record's head names its message: date, sender, recipient, subject.
check "records written twice" "" "$(cat "$archive"/NETMAIL.MSG* |
  awk -v start=$'\x03\x03\x03\x03\r' '
    $0 == start { head = ""; n = 4; next }
    n > 0 { head = head $0; if (--n == 0) print head }' | sort | uniq -d)"

[ "$failures" -eq 0 ] || {
  cat "$tmp/rotate.err"
  exit 1
}
echo "rotation: all checks passed: $written messages, $records records in" \
  "$(find "$archive" -name 'NETMAIL.MSG*' | wc -l) archives"
