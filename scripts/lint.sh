#!/usr/bin/env bash
# Static checks of the program's sources: the layout of clang-format, then
# clang-tidy with the committed .clang-tidy, then cppcheck. Each runs only
# when it is installed; a missing tool is noted, not installed. Exits 1 when either tool reports a finding.
#
#   bash scripts/lint.sh            # uses build/compile_commands.json
#   BUILD_DIR=build-x bash scripts/lint.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${BUILD_DIR:-build}"
jobs="$(nproc 2>/dev/null || echo 2)"
failed=0

# The program's own sources; tests are checked by the compiler and by running.
mapfile -t sources < <(find src -name '*.cc' ! -name '*_test.cc' | LC_ALL=C sort)

run_clang_tidy() {
  if ! command -v clang-tidy >/dev/null 2>&1; then
    echo "lint: clang-tidy not installed; skipping it"
    return 0
  fi
  if [ ! -f "$build_dir/compile_commands.json" ]; then
    echo "lint: configuring $build_dir for its compile_commands.json"
    cmake -S . -B "$build_dir" >/dev/null
  fi
  echo "== clang-tidy ($(clang-tidy --version | sed -n 's/.*version \([0-9.]*\).*/\1/p' | head -1))"
  local log
  log="$(mktemp)"
  local status=0
  # A source the database does not know (not yet in CMakeLists.txt, or the
  # build directory is older than it) is checked with flags that clang-tidy
  # takes from its neighbours; run-clang-tidy would pass over it.
  local known=() unknown=() file
  for file in "${sources[@]}"; do
    if grep -qF "/$file\"" "$build_dir/compile_commands.json"; then
      known+=("$file")
    else
      echo "lint: $file is not in $build_dir/compile_commands.json"
      unknown+=("$file")
    fi
  done
  if command -v run-clang-tidy >/dev/null 2>&1; then
    # run-clang-tidy takes regular expressions on the database's absolute
    # paths: one per source, anchored at both ends of its relative name.
    local patterns=()
    for file in "${known[@]}"; do
      patterns+=("/${file//./\\.}\$")
    done
    if [ ${#patterns[@]} -gt 0 ]; then
      run-clang-tidy -quiet -p "$build_dir" -j "$jobs" "${patterns[@]}" \
        >"$log" 2>&1 || status=$?
    fi
  else
    unknown+=("${known[@]}")
  fi
  if [ ${#unknown[@]} -gt 0 ]; then
    printf '%s\0' "${unknown[@]}" |
      xargs -0 -n 1 -P "$jobs" clang-tidy --quiet -p "$build_dir" \
        >>"$log" 2>&1 || status=$?
  fi
  # A header's findings come once per source that includes it: show each
  # finding line once, without colours, named relative to the repository.
  local findings
  findings="$(sed -E 's/\x1b\[[0-9;]*m//g' "$log" |
    grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' |
    sed "s|^$PWD/||" | LC_ALL=C sort -u || true)"
  if [ -n "$findings" ]; then
    printf '%s\n' "$findings"
    echo "lint: clang-tidy: $(printf '%s\n' "$findings" | wc -l) finding(s)"
    failed=1
  elif [ "$status" -ne 0 ]; then
    cat "$log"
    echo "lint: clang-tidy failed (status $status)"
    failed=1
  else
    echo "lint: clang-tidy: clean"
  fi
  rm -f "$log"
}

run_cppcheck() {
  if ! command -v cppcheck >/dev/null 2>&1; then
    echo "lint: cppcheck not installed; skipping it"
    return 0
  fi
  echo "== cppcheck ($(cppcheck --version))"
  # missingIncludeSystem: cppcheck is not given the standard library's
  # headers, and needs none of them to check this code.
  # unmatchedSuppression: an inline suppression that a newer or older
  # cppcheck no longer needs is not a finding.
  local args=(
    "--enable=warning,performance,portability"
    --std=c++20
    --language=c++
    --error-exitcode=1
    --inline-suppr
    --quiet
    --suppress=missingIncludeSystem
    --suppress=unmatchedSuppression
    -j "$jobs"
    -I src
  )
  # The tests are left out, as for clang-tidy.
  local file
  while IFS= read -r file; do
    args+=(-i "$file")
  done < <(find src -name '*_test.cc' | LC_ALL=C sort)
  if cppcheck "${args[@]}" src; then
    echo "lint: cppcheck: clean"
  else
    echo "lint: cppcheck: finding(s) above"
    failed=1
  fi
}

# Every C++ file of the repository as the committed .clang-format lays it
# out: a file that differs is a finding.
run_clang_format() {
  if ! command -v clang-format >/dev/null 2>&1; then
    echo "lint: clang-format not installed; skipping it"
    return 0
  fi
  echo "== clang-format ($(clang-format --version | sed -n 's/.*version \([0-9.]*\).*/\1/p' | head -1))"
  local files
  mapfile -t files < <(git ls-files '*.cc' '*.h' '*.c' | LC_ALL=C sort)
  if clang-format --dry-run -Werror "${files[@]}"; then
    echo "lint: clang-format: clean"
  else
    echo "lint: clang-format: files above differ (clang-format -i FILE)"
    failed=1
  fi
}

run_clang_format
run_clang_tidy
run_cppcheck
exit "$failed"
