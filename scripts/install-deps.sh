#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Only what is missing is installed, so a second run costs a dpkg query.
set -euo pipefail

PKGS=(
  build-essential cmake pkg-config git ninja-build
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest
  libgtk-3-dev libwebkit2gtk-4.1-dev libjavascriptcoregtk-4.1-dev
  libcurl4-openssl-dev libpugixml-dev nlohmann-json3-dev zlib1g-dev libssl-dev uuid-dev openssl
  xvfb xauth openbox x11-utils xdotool fonts-wqy-zenhei
  python3 dbus-x11 at-spi2-core curl
  e2fsprogs mount  # the file writer's tests mount an ext4 image of their own
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
