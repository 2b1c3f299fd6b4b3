#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client from the build
# tree's program folder on the project's own page (index.html of the
# program folder), never on the configured network address:
#   corvane x config.cfg <program folder>/index.html
# Needs the user's X display (DISPLAY).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
out="$(pwd)/build/out"
if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: built into $out; no display (DISPLAY is not set): the client needs an X display" >&2
  exit 1
fi
exec "$out/corvane" x config.cfg "$out/index.html"
