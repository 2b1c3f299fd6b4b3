#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client from the build
# tree's program folder. Arguments are passed on to the client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ ! -x build/out/corvane ]; then
  echo "built the libraries; the client executable (corvane) is not part of this tree yet"
  exit 0
fi
exec build/out/corvane "$@"
