#!/usr/bin/env bash
# The example tosser hook run with this build's arklet: it archives before
# the tosser's import and after its export, each report after a date line,
# and a failing step's exit status is the hook's. A stand-in for arklet
# gives the exit statuses a real run gives for damaged messages (65, on
# which the hook goes on) and for a failure (1) or no directory (64, on
# which it stops).
#
#   bash tests/tosser_hook_test.sh ARKLET MSGGEN HOOK
set -euo pipefail
arklet=$1 msggen=$2 hook=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s: expected %q, got %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
records() {  # the records in an archive file, by their start lines
  if [ -f "$1" ]; then grep -c $'^\x03\x03\x03\x03\r$' "$1" || true; else echo 0; fi
}

mkdir "$tmp/bin"
# The stand-in notes its run among the steps and exits with ARKLET_STATUS.
cat >"$tmp/bin/arklet" <<STUB
#!/bin/sh
echo arklet >>"$tmp/steps"
echo "arklet: stand-in" >&2
exit \$ARKLET_STATUS
STUB
# The tosser: its import notes how many records the archive held by then,
# its export leaves a new message behind; each exits with the status given.
cat >"$tmp/bin/import" <<STUB
#!/bin/sh
echo "import \$(grep -c '^Post: ' "$tmp/archive/NETMAIL.MSG")" >>"$tmp/steps"
exit \${IMPORT_STATUS:-0}
STUB
cat >"$tmp/bin/export" <<STUB
#!/bin/sh
echo export >>"$tmp/steps"
cp "$tmp/exported.MSG" "$tmp/netmail/2.MSG"
exit 0
STUB
chmod +x "$tmp/bin/arklet" "$tmp/bin/import" "$tmp/bin/export"
"$msggen" area "$tmp/other" 1 400 2
cp "$tmp/other/1.MSG" "$tmp/exported.MSG"

run() {  # run CASE [NAME=VALUE...]: a fresh area, then the hook
  rm -rf "$tmp/netmail" "$tmp/archive" "$tmp/steps"
  mkdir "$tmp/archive"
  touch "$tmp/steps"
  "$msggen" area "$tmp/netmail" 1 400 1
  status=0
  env ARKLET="$arklet" ARKLET_ARCHIVE_DIR="$tmp/archive" \
    ARKLET_NETMAIL_DIR="$tmp/netmail" TOSSER_IMPORT="$tmp/bin/import" \
    TOSSER_EXPORT="$tmp/bin/export" "${@:2}" sh "$hook" 2>"$tmp/stderr" ||
    status=$?
  steps=$(tr '\n' ' ' <"$tmp/steps")
}

run "tosser runs"
check "tosser runs: status" 0 "$status"
check "tosser runs: the import comes after the first archive run" \
  "import 1 export " "$steps"
check "tosser runs: the exported message is archived" 2 \
  "$(records "$tmp/archive/NETMAIL.MSG")"
check "tosser runs: both reports are logged" 2 \
  "$(grep -c $'^\xFE Complete.\r$' "$tmp/archive/arklet.log")"
check "tosser runs: a date line comes before each report" \
  $'-- DATE|\xFE Arklet v1.05\xE1|-- DATE|\xFE Arklet v1.05\xE1|' \
  "$(grep -a -e '^-- ' -e 'Arklet v' "$tmp/archive/arklet.log" | tr -d '\r' |
    sed 's/^-- [0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9:]\{8\}$/-- DATE/' |
    tr '\n' '|')"

run "import fails" IMPORT_STATUS=3
check "import fails: its status passes on" 3 "$status"
check "import fails: nothing runs after it" "import 1 " "$steps"

run "arklet fails" ARKLET_NETMAIL_DIR="$tmp/missing"
check "arklet fails: its status passes on" 1 "$status"
check "arklet fails: the tosser does not run" "" "$steps"
check "arklet fails: its diagnostic names the directory" 1 \
  "$(grep -c '/missing/: netmail directory not found' "$tmp/stderr")"

# The stand-in's statuses: the steps that run, the hook's status and what
# it says on standard error after arklet's own lines. (The import finds no
# archive to count.)
for case in "65|arklet import  export arklet |0|2" \
  "1|arklet |1|0" "64|arklet |64|0"; do
  IFS='|' read -r given wantSteps wantStatus wantWarnings <<<"$case"
  run "arklet exits $given" ARKLET="$tmp/bin/arklet" ARKLET_STATUS="$given"
  check "arklet exits $given: the steps" "$wantSteps" "$steps"
  check "arklet exits $given: the hook's status" "$wantStatus" "$status"
  check "arklet exits $given: the hook's warnings" "$wantWarnings" \
    "$(grep -c 'skipped a damaged message, going on' "$tmp/stderr")"
done

# Run by root, the hook appends to no log in a directory another user owns,
# who could have put a link in its place; a log of root's it takes.
if [ "$(id -u)" -eq 0 ]; then
  for log in "" "$tmp/root.log"; do
    rm -rf "$tmp/netmail" "$tmp/archive" "$tmp/root.log"
    : >"$tmp/steps"
    mkdir "$tmp/archive"
    chown 65534 "$tmp/archive"
    "$msggen" area "$tmp/netmail" 1 400 1
    status=0
    env ARKLET="$tmp/bin/arklet" ARKLET_STATUS=0 ${log:+ARKLET_LOG="$log"} \
      ARKLET_ARCHIVE_DIR="$tmp/archive" ARKLET_NETMAIL_DIR="$tmp/netmail" \
      TOSSER_IMPORT="$tmp/bin/import" TOSSER_EXPORT="$tmp/bin/export" \
      sh "$hook" 2>"$tmp/stderr" || status=$?
    steps=$(tr '\n' ' ' <"$tmp/steps")
    if [ -z "$log" ]; then
      check "root, the mailer's log: refused" 1 "$status"
      check "root, the mailer's log: nothing runs" "" "$steps"
      check "root, the mailer's log: none is made" no \
        "$([ -e "$tmp/archive/arklet.log" ] && echo yes || echo no)"
    else
      check "root, a log of root's: runs" 0 "$status"
      check "root, a log of root's: the steps" "arklet import  export arklet " \
        "$steps"
      check "root, a log of root's: both dates logged" 2 \
        "$(grep -c '^-- ' "$tmp/root.log")"
    fi
  done
fi

[ "$failures" -eq 0 ] || exit 1
echo "tosser hook: all checks passed"
