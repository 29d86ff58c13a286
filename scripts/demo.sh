#!/usr/bin/env bash
# Builds arklet, makes the sample netmail area in build/sample and runs
# arklet on it twice: the first run archives the new messages, the second
# finds them all in the ledger. Between the runs the tosser's high-water
# mark in 1.MSG gets a new date, as a tosser's scan gives it, and its
# sender's line in EXCLUDE.AKL keeps it out of the archive all the same.
# 7.MSG was cut short inside its header: both runs skip it, say so on the
# report and on standard error, and exit 65 having archived the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target arklet msggen
rm -rf build/sample
build/msggen sample build/sample
cd build/sample

# Runs arklet on the sample area; a run that skipped the damaged message
# exits 65, and any other status ends the demo.
run() {
  local status=0
  ../arklet netmail || status=$?
  echo "== exit status $status: a damaged message was skipped"
  if [ "$status" -ne 65 ]; then
    echo "demo: arklet exited $status, not 65" >&2
    exit 1
  fi
}

echo "== EXCLUDE.AKL (in build/sample):"
cat -v EXCLUDE.AKL
echo "== netmail/7.MSG ends inside its 190-byte header: $(stat -c %s netmail/7.MSG) bytes"
echo "== first run: arklet netmail"
run
echo "== a tosser's scan rewrites the high-water mark in netmail/1.MSG with a new date"
# The date field: 19 bytes at offset 144 of the message header.
printf '18 Mar 94  06:15:00' |
  dd of=netmail/1.MSG bs=1 seek=144 conv=notrunc status=none
echo "== second run: arklet netmail (7.MSG is tried again and skipped again)"
run
echo "== the archive, NETMAIL.MSG (in build/sample):"
cat -v NETMAIL.MSG
if grep -q '^From: Tosser' NETMAIL.MSG; then
  echo "demo: the high-water mark was archived" >&2
  exit 1
fi
if grep -q '^From: Ruth Gateway' NETMAIL.MSG; then
  echo "demo: the damaged message was archived" >&2
  exit 1
fi
