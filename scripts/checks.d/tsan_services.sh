#!/usr/bin/env bash
# ThreadSanitizer over the service registry and the notification service
# (lookups on several threads while factories and listeners come and go).
# Bounded: builds only those two tests.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_GUI=OFF \
  -DCORVANE_SANITIZE=thread >/dev/null
cmake --build build-tsan -j"${CORVANE_JOBS:-$(nproc)}" --target test_service_registry test_notify_service
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
for t in test_service_registry test_notify_service; do
  build-tsan/tests-bin/$t --gtest_brief=1
done
