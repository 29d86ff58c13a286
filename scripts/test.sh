#!/usr/bin/env bash
# Builds arklet and its tests in build/ and runs every test, saying before
# each step what it does.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== test: checking the build's packages (installing any missing)"
bash scripts/install-deps.sh
echo "== test: configuring build/"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== test: building"
cmake --build build --parallel "$(nproc)"
echo "== test: running the tests"
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
