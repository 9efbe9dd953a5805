#!/usr/bin/env bash
# The host bridge with 20, 200 and 2000 access points on NetworkManager's stand-in (a
# private bus of its own): CPU of the bridge's thread to take them in, per change of
# strength (each access point about once a second) and to see them go, and the resident
# memory before, with and after them.
#
#   bench/host_churn.sh [SECONDS]      (build first: cmake --build --preset default)
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/default/bench/host_churn
[[ -x $program ]] || { echo "host_churn.sh: build $program first" >&2; exit 2; }
for n in 20 200 2000; do "$program" "$n" "${1:-3}"; done
