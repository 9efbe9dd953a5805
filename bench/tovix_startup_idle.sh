#!/usr/bin/env bash
# Measures the tovix program on the default simulated machine:
#   - start-up: from the start of the process to its window shown (median of 5 starts),
#     beside the floor (bench/startup_floor: a bare Qt program with the same face and the
#     same 100 ms wait) started in turn with it on the same display, and their ratio
#     (target: at most 1.2);
#   - CPU while the window is hidden in the notification area and the card is polled once
#     a second (target: at most 0.05 % of one core), over SECONDS (default 30), and how
#     often its threads wake meanwhile (context switches of all of them; target: at most 5
#     a second), thread by thread;
#   - resident memory after that (target: under 60 MB).
# Needs the default build (build/default/app/tovix). Uses a virtual display with a tray
# (Xvfb and trayer) when they are installed, else the offscreen platform.
#
#   bash bench/tovix_startup_idle.sh [SECONDS]
#   IDLE_GROUP=1 bash bench/tovix_startup_idle.sh [SECONDS]   # with a group in use
set -euo pipefail
cd "$(dirname "$0")/.."
# On a session bus of its own, as on a desktop: without one each Qt program would start a
# bus of its own on the display at its first start, and leave it running.
if [ -z "${TOVIX_BENCH_BUS:-}" ] && command -v dbus-run-session >/dev/null; then
  TOVIX_BENCH_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
prog="${TOVIX_BINARY:-$PWD/build/default/app/tovix}"  # TOVIX_BINARY: another build's
floor="${FLOOR_BINARY:-$(dirname "$prog")/../bench/startup_floor}"
for p in "$prog" "$floor"; do
  [ -x "$p" ] || { echo "build it first: cmake --build --preset default --target tovix startup_floor" >&2; exit 1; }
done
seconds="${1:-30}"

. scripts/private-session.sh bench
. scripts/virtual-display.sh
start_tray_display_or_offscreen 1024x768x24

now_ms() { date +%s%3N; }
wait_for() {  # file text limit_ms
  local end=$(( $(now_ms) + $3 ))
  until grep -q "$2" "$1" 2>/dev/null; do
    [ "$(now_ms)" -lt "$end" ] || return 1
    sleep 0.005
  done
}

# Start-up, five times each, tovix and the floor in turn (the first start also makes the
# machine folder).
"$prog" --machine "$work/machine" --help >/dev/null
start_ms() {  # program [arguments]: milliseconds to "started", then ended
  local log="$work/start.log" t0 p
  rm -f "$log"
  t0=$(now_ms)
  TOVIX_TEST_LOG="$log" "$@" >/dev/null 2>&1 & p=$!
  wait_for "$log" "started" 20000 || { echo "$1 did not start" >&2; exit 1; }
  echo $(( $(now_ms) - t0 ))
  kill -TERM "$p"; wait "$p" || true
}
startups=(); floors=()
for i in 1 2 3 4 5; do
  t=$(start_ms "$prog" --machine "$work/machine"); startups+=("$t")
  t=$(start_ms "$floor"); floors+=("$t")
done
median_of() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
median=$(median_of "${startups[@]}")
floor_median=$(median_of "${floors[@]}")

# IDLE_GROUP=1: the store's selection becomes a group of the default profile (exported,
# edited and imported through the control pipe), so the group watch is armed meanwhile.
if [ "${IDLE_GROUP:-0}" = 1 ]; then
  ctl="${TOVIXCTL_BINARY:-$(dirname "$prog")/../tools/tovixctl/tovixctl}"
  TOVIX_TEST_LOG="$work/group.log" "$prog" --machine "$work/machine" --minimized 2>/dev/null & p=$!
  wait_for "$work/group.log" "started" 20000 || { echo "tovix did not start" >&2; exit 1; }
  "$ctl" export "$work/store.reg" >/dev/null
  python3 - "$work/store.reg" <<'PY'
import sys
path = sys.argv[1]
text = open(path, 'rb').read().decode('latin-1')
store = next(l for l in text.split('\r\n') if l.endswith('\\Configurations]'))
text = text.replace('"SelectedConfigurationGroupName"=""', '"SelectedConfigurationGroupName"="Home"')
text = text.rstrip('\r\n') + '\r\n\r\n' + store[:-1] + '\\GRP00]\r\n' + \
    '"GroupName"="Home"\r\n"ProfileCount"=dword:00000001\r\n"GroupProfileName00"="Default"\r\n\r\n'
open(path, 'wb').write(text.encode('latin-1'))
PY
  "$ctl" import "$work/store.reg" >/dev/null
  kill -TERM "$p"; wait "$p" || true
  where="$where, a group in use (its watch armed)"
fi

# Hidden and polling.
log="$work/idle.log"
TOVIX_TEST_LOG="$log" "$prog" --machine "$work/machine" --minimized 2>/dev/null & p=$!; pids+=($p)
wait_for "$log" "started" 20000 || { echo "tovix did not start" >&2; exit 1; }
sleep 3  # past the start-up work
# CPU time of all threads in nanoseconds (the clock ticks of /proc/PID/stat are too coarse
# for a figure of hundredths of a percent).
cpu_ns() { cat /proc/$p/task/*/schedstat | awk '{n += $1} END {printf "%d", n}'; }
# "<thread id> <name> <context switches>" for every thread of the program.
switches() {
  for t in /proc/$p/task/*; do
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm")" \
      "$(awk '/ctxt_switches/ {n += $2} END {print n}' "$t/status")"
  done
}
switches >"$work/switches0"
c0=$(cpu_ns); t0=$(now_ms)
sleep "$seconds"
c1=$(cpu_ns); t1=$(now_ms)
switches >"$work/switches1"
cpu=$(awk -v ns=$(( c1 - c0 )) -v ms=$(( t1 - t0 )) 'BEGIN { printf "%.3f", 100 * ns / 1e6 / ms }')
wakeups=$(awk -v ms=$(( t1 - t0 )) '
  NR == FNR { before[$1] = $3; next }
  { d = $3 - before[$1]; total += d; by = by sprintf("    %-16s %6.2f a second\n", $2, d / (ms / 1000)) }
  END { printf "%.2f\n%s", total / (ms / 1000), by }' "$work/switches0" "$work/switches1")
rss_kb=$(awk '/VmRSS/ {print $2}' "/proc/$p/status")
state=$(grep -o 'started [a-z]*' "$log")
kill -TERM "$p"; wait "$p" || true

echo "tovix on the default machine, $where"
echo "  start-up to the first shown window: median ${median} ms (${startups[*]})"
echo "  the floor (a bare Qt program, same face): median ${floor_median} ms (${floors[*]})"
echo "  ratio: $(awk -v a="$median" -v b="$floor_median" 'BEGIN { printf "%.2f", a / b }') (target <= 1.20)"
echo "  CPU while ${state#started } and polling, ${seconds} s: ${cpu} % of one core (target <= 0.05 %)"
echo "  wake-ups meanwhile: $(head -1 <<<"$wakeups") a second (target <= 5), by thread:"
tail -n +2 <<<"$wakeups"
echo "  resident memory: $(( rss_kb / 1024 )) MB (target < 60 MB)"
