#!/usr/bin/env bash
# Measures the tovix program on the default simulated machine:
#   - start-up: from the start of the process to its window shown (median of 5 starts);
#   - CPU while the window is hidden in the notification area and the card is polled once
#     a second (target: under 0.5 % of one core), over SECONDS (default 30);
#   - resident memory after that (target: under 60 MB).
# Needs the default build (build/default/app/tovix). Uses a virtual display with a tray
# (Xvfb and trayer) when they are installed, else the offscreen platform.
#
#   bash bench/tovix_startup_idle.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
prog="$PWD/build/default/app/tovix"
[ -x "$prog" ] || { echo "build tovix first: cmake --build --preset default --target tovix" >&2; exit 1; }
seconds="${1:-30}"

work="$(mktemp -d /tmp/tovix-bench-XXXXXX)"
mkdir -m 700 "$work/run"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/run"
unset TOVIX_MACHINE

if command -v Xvfb >/dev/null && command -v trayer >/dev/null; then
  . scripts/virtual-display.sh
  start_virtual_display 1024x768x24
  where="Xvfb $DISPLAY with trayer"
else
  export QT_QPA_PLATFORM=offscreen
  where="offscreen (no tray: the window is minimised, not hidden)"
fi

now_ms() { date +%s%3N; }
wait_for() {  # file text limit_ms
  local end=$(( $(now_ms) + $3 ))
  until grep -q "$2" "$1" 2>/dev/null; do
    [ "$(now_ms)" -lt "$end" ] || return 1
    sleep 0.005
  done
}

# Start-up, five times (the first also makes the machine folder).
"$prog" --machine "$work/machine" --help >/dev/null
startups=()
for i in 1 2 3 4 5; do
  log="$work/start$i.log"
  t0=$(now_ms)
  TOVIX_TEST_LOG="$log" "$prog" --machine "$work/machine" 2>/dev/null & p=$!
  wait_for "$log" "started" 20000 || { echo "tovix did not start" >&2; exit 1; }
  startups+=($(( $(now_ms) - t0 )))
  kill -TERM "$p"; wait "$p" || true
done
median=$(printf '%s\n' "${startups[@]}" | sort -n | sed -n 3p)

# Hidden and polling.
log="$work/idle.log"
TOVIX_TEST_LOG="$log" "$prog" --machine "$work/machine" --minimized 2>/dev/null & p=$!; pids+=($p)
wait_for "$log" "started" 20000 || { echo "tovix did not start" >&2; exit 1; }
sleep 3  # past the start-up work
ticks() { awk '{print $14 + $15}' "/proc/$p/stat"; }
hz=$(getconf CLK_TCK)
c0=$(ticks); t0=$(now_ms)
sleep "$seconds"
c1=$(ticks); t1=$(now_ms)
cpu=$(awk -v c=$(( c1 - c0 )) -v hz="$hz" -v ms=$(( t1 - t0 )) 'BEGIN { printf "%.3f", 100 * c / hz / (ms / 1000) }')
rss_kb=$(awk '/VmRSS/ {print $2}' "/proc/$p/status")
state=$(grep -o 'started [a-z]*' "$log")
kill -TERM "$p"; wait "$p" || true

echo "tovix on the default machine, $where"
echo "  start-up to the first shown window: median ${median} ms (${startups[*]})"
echo "  CPU while ${state#started } and polling, ${seconds} s: ${cpu} % of one core (target < 0.5 %)"
echo "  resident memory: $(( rss_kb / 1024 )) MB (target < 60 MB)"
