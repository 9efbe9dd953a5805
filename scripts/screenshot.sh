#!/usr/bin/env bash
# Takes a screenshot of tovix's main sheet on the default simulated machine, on a virtual
# display with a notification area, after a few polls: docs/screenshots/main-sheet.png
# (or the path given).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screenshots/main-sheet.png}"
prog="$PWD/build/default/app/tovix"
[ -x "$prog" ] || bash scripts/build.sh default tovix
for tool in Xvfb trayer import xwininfo; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing" >&2; exit 1; }
done

. scripts/private-session.sh shot
. scripts/virtual-display.sh
start_virtual_display 1024x768x24
export TOVIX_TEST_LOG="$work/log"
"$prog" --machine "$work/machine" 2>/dev/null & pids+=($!)
for _ in $(seq 100); do grep -q started "$work/log" 2>/dev/null && break; sleep 0.1; done
sleep 4  # a few polls: the link comes up
window="$(xwininfo -root -tree | awk '/"Wavorin"/ {print $1; exit}')"
[ -n "$window" ] || { echo "screenshot: no window named Wavorin" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
echo "screenshot: $out"
