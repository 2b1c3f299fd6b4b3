#!/usr/bin/env bash
# ThreadSanitizer over the lock, queue and list tests (multi-producer queue,
# lookups racing removals), the service registry and notification tests
# (lookups and deliveries on several threads while factories and listeners
# come and go), Base's log hook (written through while it is swapped) and the
# log module (threads and processes appending to one file), and the download
# workers (queues, wake-ups, stops and self-freeing against the test server).
# Bounded: builds only those tests.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_GUI=OFF \
  -DCORVANE_SANITIZE=thread >/dev/null
cmake --build build-tsan -j"${CORVANE_JOBS:-$(nproc)}" --target test_cvqueue test_cvlists \
  test_service_registry test_notify_service test_base test_log_module shell_test_down_threads
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
(cd build-tsan && ctest --output-on-failure --no-tests=error -L cvunits)
for t in test_service_registry test_notify_service test_base test_log_module shell_test_down_threads; do
  build-tsan/tests-bin/$t --gtest_brief=1
done
