#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the full build as it ships, and the display-free tests in it;
#   2. every test under AddressSanitizer + UndefinedBehaviorSanitizer, the
#      windowed ones (each in an X server of its own) and WebKit's web
#      processes included;
#   3. further checks that deliverables add under scripts/checks.d/ (fuzzing, ThreadSanitizer).
# The windowed tests run once, in step 2: twice would not fit the run into
# half an hour on two processors, and the instrumented run sees more.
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

echo "== display-free tests"
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs" -LE gui)

echo "== address and undefined-behaviour sanitizers (every test, windows included)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_GUI=ON \
  -DCORVANE_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j"$jobs"
# WebKit's web process is not ours, yet it loads the instrumented web
# extension: the preload starts that process again with the ASan runtime
# first and leaves every other process as it is (it defines nothing the
# runtime replaces, so the runtime may come after it). JavaScriptCore scans
# the real stack for its objects: locals moved to ASan's fake stacks would
# be invisible to it. The engine installs its own signal handlers. The
# engine draws without GL: the software GL compiler under ASan's allocator
# would double the run's time.
sanitizer=$root/tests/fixtures/sanitizer
# Windowed tests at once: half the processors, each windowed test keeping
# about one busy with bursts to two, and at least two, which a machine of
# two processors carries and which keeps its run within half an hour.
# The other processors run display-free tests (cmake/Corvane.cmake).
displays=$(( jobs / 2 > 2 ? jobs / 2 : 2 ))
printf '{"version": {"major": 1, "minor": 0}, "local": [{"displays": [{"id": "x", "slots": %d}]}]}\n' \
  "$displays" >build-asan/displays.json
(cd build-asan && env LD_PRELOAD="$root/build-asan/fixtures/sanitizer/WebProcessAsan.so" \
  WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_odr_violation=0:verify_asan_link_order=0:detect_stack_use_after_return=0:allow_user_segv_handler=1 \
  LSAN_OPTIONS=suppressions="$sanitizer/lsan.supp":print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --no-tests=error -j"$jobs" --resource-spec-file displays.json)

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
