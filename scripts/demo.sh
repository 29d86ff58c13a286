#!/usr/bin/env bash
# Builds arklet, makes the sample netmail area in build/sample and runs
# arklet on it twice: the first run archives the new messages, the second
# finds them all in the ledger. Between the runs the tosser's high-water
# mark in 1.MSG gets a new date, as a tosser's scan gives it, and its
# sender's line in EXCLUDE.AKL keeps it out of the archive all the same.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target arklet msggen
rm -rf build/sample
build/msggen sample build/sample
cd build/sample
echo "== EXCLUDE.AKL (in build/sample):"
cat -v EXCLUDE.AKL
echo "== first run: arklet netmail"
../arklet netmail
echo "== a tosser's scan rewrites the high-water mark in netmail/1.MSG with a new date"
# The date field: 19 bytes at offset 144 of the message header.
printf '18 Mar 94  06:15:00' |
  dd of=netmail/1.MSG bs=1 seek=144 conv=notrunc status=none
echo "== second run: arklet netmail"
../arklet netmail
echo "== the archive, NETMAIL.MSG (in build/sample):"
cat -v NETMAIL.MSG
if grep -q '^From: Tosser' NETMAIL.MSG; then
  echo "demo: the high-water mark was archived" >&2
  exit 1
fi
