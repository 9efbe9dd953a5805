#!/usr/bin/env bash
# The registry's own cost in instructions counted by callgrind, which hold under load
# where times do not: one value read through an open key, one open nine keys down, and
# a full store (24 profiles, 8 groups) loaded warm, loaded after another connection's
# commit, and saved over the one before (the disk's wait for the sync is not counted).
# Each case has two fixed runs (bench/cost_runs.h); the difference of their counts is N
# calls without the set-up.
#
#   bash bench/registry_cost.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build/default}/bench"
for b in registry_bench profiles_bench; do
  [ -x "$dir/$b" ] || { echo "build the benches first: cmake --build --preset default --target $b" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }

work="$(mktemp -d /tmp/tovix-registry-cost-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Instructions and calls of `function` in one fixed run.
count() {  # bench run function
  local out="$work/run.out"
  valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
    --toggle-collect="*$3*" "$dir/$1" --benchmark_filter="^$2\$" >/dev/null 2>"$work/run.log" ||
    { cat "$work/run.log" >&2; exit 1; }
  awk -v function_name="$3" -f bench/callgrind_calls.awk -f <(cat <<'AWK'
    /^calls=/ {
      if (index(cfn, function_name) > 0 && index(fn, function_name) == 0) {
        split(substr($0, 7), c, " ")
        calls += c[1]
      }
    }
    END { print total + 0, calls + 0 }
AWK
  ) "$out"
}

# case, bench, the function whose calls are counted, N
cases=(
  "read|registry_bench|SqliteRegistry::QueryValue(|1000"
  "open|registry_bench|SqliteRegistry::OpenKey(|500"
  "load-warm|profiles_bench|tovix::profiles::ProfileStore::Load(|5"
  "load-after-write|profiles_bench|tovix::profiles::ProfileStore::Load(|5"
  "save|profiles_bench|tovix::profiles::ProfileStore::Save(|5"
)
printf '%-18s %14s\n' case instructions
for c in "${cases[@]}"; do
  IFS='|' read -r name bench function n <<<"$c"
  read -r total1 calls1 < <(count "$bench" "Cost/$name/iterations:$n" "$function")
  read -r total2 calls2 < <(count "$bench" "Cost/$name/iterations:$((2 * n))" "$function")
  [ "$calls2" -gt "$calls1" ] || { echo "$name: no calls counted" >&2; exit 1; }
  printf '%-18s %14d   (%d calls)\n' "$name" $(((total2 - total1) / (calls2 - calls1))) $((calls2 - calls1))
done
echo "(instructions per call)"
