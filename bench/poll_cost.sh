#!/usr/bin/env bash
# The cost of one acquisition (AcquireLinkStatus + UpdateDisplayedStatus, 32 cells in the
# scan list) on each of the three paths, and on the host's (the device path answered from
# the NetworkManager bridge's cache, NetworkManager's stand-in on a private bus), in
# instructions counted by callgrind on the fixed runs of bench/adapter_bench
# ("PollCost/..."): the program's own share, and beside it the driver's (every call from
# the program into the driver front (tovix::card) or a back end (tovix::sim, tovix::host),
# with what it calls).
# Target: the program's share at most 30,000 instructions per acquisition on every path.
#
#   bash bench/poll_cost.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
bench="${1:-build/default}/bench/adapter_bench"
[ -x "$bench" ] || { echo "build the benches first: cmake --build --preset default --target adapter_bench" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
polls=100  # kCostPolls in adapter_bench.cpp

work="$(mktemp -d /tmp/tovix-poll-cost-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# An older build without the fixed runs: its timed runs, counted by their calls.
declare -A timed=([device]=BM_AcquireDeviceBlock [shared]=BM_AcquireSharedBlock [wmi]=BM_AcquireWmiObject)
fixed=yes
"$bench" --benchmark_list_tests | grep -q '^PollCost/' || fixed=no

paths=(device shared wmi)
"$bench" --benchmark_list_tests | grep -q '^PollCost/host' && paths+=(host)
printf '%-8s %12s %12s %12s\n' path program driver total
for path in "${paths[@]}"; do
  out="$work/$path.out"
  if [ "$fixed" = yes ]; then run=(--benchmark_filter="^PollCost/$path/")
  else run=(--benchmark_filter="^${timed[$path]}\$" --benchmark_min_time=0.2); fi
  valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
    --toggle-collect='tovix::adapter::AcquireLinkStatus(*' \
    --toggle-collect='tovix::adapter::UpdateDisplayedStatus(*' \
    "$bench" "${run[@]}" >/dev/null 2>"$work/$path.log" ||
    { cat "$work/$path.log" >&2; exit 1; }
  awk -v path="$path" -v polls="$polls" -f bench/callgrind_calls.awk -f <(cat <<'AWK'
    function sim(name) { return index(name, "tovix::sim::") > 0 || index(name, "tovix::host::") > 0 || index(name, "tovix::card::") > 0 }
    /^calls=/ {
      in_call = 1
      if (index(cfn, "tovix::adapter::AcquireLinkStatus(") == 1) { split(substr($0, 7), c, " "); acquisitions += c[1] }
      next
    }
    /^[0-9+*-]/ {
      if (in_call && !sim(fn) && sim(cfn)) driver += $2
      in_call = 0
      next
    }
    END {
      if (acquisitions > 0) polls = acquisitions
      printf "%-8s %12d %12d %12d   (%d acquisitions)\n", path, (total - driver) / polls, driver / polls, total / polls, polls
    }
AWK
  ) "$out"
done
echo "(instructions per acquisition, mean over the acquisitions counted)"
