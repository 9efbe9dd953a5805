#!/usr/bin/env bash
# Set-up, build, then start tovix on the embedded simulated machine.
# Without a display, a virtual one (Xvfb with a tray) is started so the program can
# still be inspected; its screen is written to build/screen.png on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh default
bin=build/default
prog="$bin/app/tovix"
[ -x "$prog" ] || prog="$bin/tools/tovix-machine"   # until the main program exists
args=("$@")
[ "$(basename "$prog")" = tovix-machine ] && [ ${#args[@]} -eq 0 ] && args=(show)

if [ -z "${DISPLAY:-}" ] && [ "$(basename "$prog")" != tovix-machine ]; then
  n=99
  while [ -e "/tmp/.X11-unix/X$n" ] && [ "$n" -gt 80 ]; do n=$((n - 1)); done
  echo "run: no display; starting tovix on a virtual display (Xvfb :$n) with a notification" \
       "area; its screen is saved to build/screen.png every 5 seconds." >&2
  Xvfb ":$n" -screen 0 1280x800x24 >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=":$n"
  sleep 1
  trayer --edge bottom --align right --widthtype request >/dev/null 2>&1 &
  tray=$!
  (while sleep 5; do import -window root png:build/screen.png.tmp 2>/dev/null &&
     mv build/screen.png.tmp build/screen.png; done) &
  shots=$!
  trap 'kill $shots $tray $xvfb 2>/dev/null || true' EXIT
  sleep 0.5
fi
exec_or_run() { "$prog" "${args[@]}"; }
exec_or_run
