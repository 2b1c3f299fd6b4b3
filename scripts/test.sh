#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the full build (GUI tests each in an X server of its own);
#   2. the display-free tests again under AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. further checks that deliverables add under scripts/checks.d/ (fuzzing, ThreadSanitizer).
# A step that finds nothing to run fails the run, as a failing one does.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${CORVANE_JOBS:-$(nproc)}  # CORVANE_JOBS bounds the build on a shared machine
export CORVANE_JOBS=$jobs

bash scripts/install-deps.sh

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

echo "== tests"
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs")

echo "== address and undefined-behaviour sanitizers (display-free tests)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_GUI=OFF \
  -DCORVANE_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_odr_violation=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure --no-tests=error -j"$jobs" -LE gui)
unset ASAN_OPTIONS UBSAN_OPTIONS

shopt -s nullglob
checks=(scripts/checks.d/*.sh)
if [ ${#checks[@]} -eq 0 ]; then
  echo "test.sh: no checks in scripts/checks.d" >&2
  exit 1
fi
for check in "${checks[@]}"; do
  echo "== $(basename "$check" .sh)"
  bash "$check" "$root"
done
echo "== all tests passed"
