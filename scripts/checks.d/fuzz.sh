#!/usr/bin/env bash
# libFuzzer over the readers of outside files: one target per folder of
# tests/fuzz/corpus/ (target fuzz_<folder>, seeded from that folder), each
# run for FUZZ_SECONDS (default 60) under AddressSanitizer and
# UndefinedBehaviorSanitizer, from a fixed seed (FUZZ_SEED, default 1) so a
# run can be repeated; targets run side by side, CORVANE_JOBS at a time.
# Anything found fails the check; the input that found it is left in
# build-fuzz/fuzz/.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
seconds=${FUZZ_SECONDS:-60}

targets=()
shopt -s nullglob
for d in tests/fuzz/corpus/*/; do
  targets+=("fuzz_$(basename "$d")")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no corpus folders in tests/fuzz/corpus" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_GUI=OFF -DCORVANE_FUZZ=ON -DCORVANE_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build build-fuzz -j"${CORVANE_JOBS:-$(nproc)}" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_odr_violation=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# One target for FUZZ_SECONDS; its log's tail, and its status.
fuzz_one() {
  local t=$1 name=${1#fuzz_}
  local work=build-fuzz/corpus/$name log=build-fuzz/$1.log
  rm -rf "$work"
  mkdir -p "$work"
  # One write each, so the reports of targets side by side do not mix.
  if (cd build-fuzz/fuzz && "./$t" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$root/$work" "$root/tests/fuzz/corpus/$name") >"$log" 2>&1; then
    printf -- '-- %s for %ss\n%s\n' "$t" "$seconds" "$(tail -n 6 "$log")"
  else
    printf -- '-- %s for %ss\n%s\n' "$t" "$seconds" "$(tail -n 60 "$log")"
    echo "$t found a failure (log: $log)" >&2
    return 1
  fi
}

# Each target is one process on one processor: as many run side by side as
# the build may use processors, each for its whole time.
jobs=${CORVANE_JOBS:-$(nproc)}
failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
