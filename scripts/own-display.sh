#!/usr/bin/env bash
# Runs a command in an X server of its own and stops the server afterwards:
#   scripts/own-display.sh <command> [arguments...]
# Xvfb picks the display number itself (-displayfd) and names it only once
# it takes connections, so two runs started side by side never share or
# race for a number, and none gets one whose previous server is still going
# away. The server never resets: by default an X server resets when its last
# client leaves and drops every client still connecting at that moment, so
# a window manager started beside a short-lived client (xprop, xdotool)
# could fail to open its display on a loaded machine. The command's exit
# status is this script's.
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/own-display-XXXXXX") || exit 1
xvfb=
stop() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
# The server writes its number and closes the pipe; a server that dies
# first closes it without a word. The limit only ends a server that hangs:
# a loaded machine may take long to start one.
read -r -t 120 number <"$work/display" || number=
if [ -z "$number" ]; then
  echo "own-display.sh: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

DISPLAY=:$number "$@"
status=$?
# A server that ended before the command did explains a failing test.
if ! kill -0 "$xvfb" 2>/dev/null; then
  echo "own-display.sh: the X server of :$number ended before the command did" >&2
  cat "$work/xvfb.log" >&2
fi
exit $status
