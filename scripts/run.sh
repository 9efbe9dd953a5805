#!/usr/bin/env bash
# Set-up, build, then start tovix on the embedded simulated machine.
# Without a display, a virtual one (Xvfb with a tray) is started so the program can
# still be inspected; its screen is written to build/screen.png every five seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what running needs: the program and its two tools (test.sh builds the rest).
bash scripts/build.sh default tovix tovix-machine tovixctl
prog=build/default/app/tovix

if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display; starting tovix on a virtual display with a notification area;" \
       "its screen is saved to build/screen.png every 5 seconds." >&2
  pids=()
  trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
  . scripts/virtual-display.sh
  start_virtual_display
  setsid bash -c 'while sleep 5; do import -window root png:build/screen.png.tmp 2>/dev/null &&
     mv build/screen.png.tmp build/screen.png; done' & pids+=($!)
fi
# Not exec'd: on Ctrl-C tovix closes first, then the clean-up above ends the display.
"$prog" "$@"
