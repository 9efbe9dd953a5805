#!/usr/bin/env bash
# Instructions the tovix program executes per second while hidden in the notification area
# and polling the card once a second, counted by callgrind, thread by thread, over SECONDS
# (default 20). Unlike the CPU time of bench/tovix_startup_idle.sh, the count does not
# depend on the machine: on a virtual machine, waking a sleeping thread costs far more time
# than the few instructions it runs, and that time is the machine's, not the program's.
#
#   bash bench/idle_instructions.sh [SECONDS]     (TOVIX_BINARY: another build's tovix)
set -euo pipefail
cd "$(dirname "$0")/.."
prog="${TOVIX_BINARY:-$PWD/build/default/app/tovix}"
[ -x "$prog" ] || { echo "build tovix first: cmake --build --preset default --target tovix" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
seconds="${1:-20}"

. scripts/private-session.sh idle-instr
. scripts/virtual-display.sh
start_tray_display_or_offscreen 1024x768x24

"$prog" --machine "$work/machine" --help >/dev/null
TOVIX_TEST_LOG="$work/idle.log" valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes \
  --callgrind-out-file="$work/cg.%p" "$prog" --machine "$work/machine" --minimized \
  >/dev/null 2>"$work/valgrind.log" & pid=$!; pids+=($pid)
for _ in $(seq 1 240); do grep -q started "$work/idle.log" 2>/dev/null && break; sleep 0.5; done
grep -q started "$work/idle.log" || { echo "tovix did not start under valgrind" >&2; exit 1; }
sleep 5  # past the start-up work
callgrind_control -i on "$pid" >/dev/null 2>&1
sleep "$seconds"
callgrind_control -i off "$pid" >/dev/null 2>&1
callgrind_control -d "$pid" >/dev/null 2>&1
kill -TERM "$pid"; wait "$pid" || true

echo "tovix hidden and polling, ${seconds} s under callgrind: instructions a second, by thread"
total=0
for f in "$work"/cg.*-[0-9]*; do
  n=$(awk '/^totals:/ {print $2}' "$f")
  [ -n "$n" ] && [ "$n" -gt 0 ] || continue
  # The thread's busiest function of its own names it well enough.
  top=$(callgrind_annotate --inclusive=yes "$f" 2>/dev/null |
        grep -oE 'tovix::[A-Za-z_:]+(Run|Thread|OnStatus|WatchHive|Acquire)[A-Za-z_]*' | head -1 || true)
  printf '  thread %-3s %10.0f  %s\n' "${f##*-}" "$(( n / seconds ))" "${top:-}"
  total=$(( total + n ))
done
printf '  all        %10.0f\n' "$(( total / seconds ))"
