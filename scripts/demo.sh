#!/usr/bin/env bash
# Builds arklet, makes the sample netmail area in build/sample and runs
# arklet on it twice: the first run archives the new messages, the second
# finds them all in the ledger.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target arklet msggen
rm -rf build/sample
build/msggen sample build/sample
cd build/sample
echo "== first run: arklet netmail"
../arklet netmail
echo "== second run: arklet netmail"
../arklet netmail
echo "== the archive, NETMAIL.MSG (in build/sample):"
cat -v NETMAIL.MSG
