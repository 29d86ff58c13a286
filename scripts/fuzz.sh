#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ and runs each for a bounded
# time: first over its regression inputs (fuzz/regressions/<target>/), then
# fuzzing from the seeds that make_seeds writes and the committed corpus
# (fuzz/corpus/<target>/). A crash or a broken property ends the script with
# a non-zero status once every target has run; the input is kept in
# build-fuzz/findings/. Without clang and its libFuzzer runtime, and when
# they cannot be installed, it says so and ends with status 0.
#
#   FUZZ_SECONDS   seconds of fuzzing per target (default 20)
#   FUZZ_TARGETS   the targets to run (default: all four)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-20}"
read -r -a targets <<< "${FUZZ_TARGETS:-message text_reader lists command_line}"

# Inputs of up to 40,000 bytes hold lines far longer than a message's
# usual ones, which the readers take whole; the command line needs less.
declare -A maxLength=([message]=40000 [text_reader]=40000 [lists]=40000
                      [command_line]=4096)

canBuildFuzzer() {
  command -v clang++ > /dev/null 2>&1 || return 1
  local probe
  probe="$(mktemp -d)"
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' \
    > "$probe/probe.cc"
  local status=0
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cc" \
    -o "$probe/probe" > /dev/null 2>&1 || status=1
  rm -rf "$probe"
  return "$status"
}

if ! canBuildFuzzer; then
  if ! bash scripts/install-deps.sh clang libclang-rt-dev || ! canBuildFuzzer; then
    echo "fuzz: clang++ with libFuzzer is not available; fuzzing skipped"
    exit 0
  fi
fi

echo "== fuzz build (libFuzzer, address, undefined) in build-fuzz/"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DARKLET_FUZZ=ON -DARKLET_SANITIZE=ON -DARKLET_TESTS=OFF > /dev/null
cmake --build "$build" --parallel "$(nproc)" \
  --target make_seeds "${targets[@]/%/_fuzz}"

rm -rf "$build/seeds"
"$build/fuzz/make_seeds" "$build/seeds"
mkdir -p "$build/findings"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
failed=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/${target}_fuzz"
  corpus="$build/corpus-$target"
  log="$build/fuzz-$target.log"
  options=(-timeout=10 -rss_limit_mb=2048 "-max_len=${maxLength[$target]:-4096}"
           "-artifact_prefix=$build/findings/$target-")

  regressions=()
  if [ -d "fuzz/regressions/$target" ]; then
    mapfile -t regressions < <(find "fuzz/regressions/$target" -type f | sort)
  fi
  if [ ${#regressions[@]} -gt 0 ]; then
    echo "== $target: ${#regressions[@]} regression input(s)"
    if ! "$binary" "${options[@]}" "${regressions[@]}" > "$log" 2>&1; then
      echo "fuzz: $target fails on a regression input; see $log"
      grep -E 'fuzz finding|ERROR|Running:' "$log" | tail -n 5 || true
      failed+=("$target")
      continue
    fi
  fi

  echo "== $target: fuzzing for $seconds s"
  mkdir -p "$corpus"
  cp "$build/seeds/$target"/* "$corpus"/
  committed=()
  if [ -d "fuzz/corpus/$target" ]; then committed=("fuzz/corpus/$target"); fi
  if "$binary" "${options[@]}" "-max_total_time=$seconds" -print_final_stats=1 \
       "$corpus" "${committed[@]}" > "$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+ *DONE' "$log" | tail -n 2
  else
    echo "fuzz: $target found a problem; see $log"
    grep -E 'fuzz finding|ERROR:|SUMMARY|Test unit written' "$log" | tail -n 8 || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]}"
  exit 1
fi
echo "fuzz: no findings"
