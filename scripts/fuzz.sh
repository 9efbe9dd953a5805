#!/usr/bin/env bash
# Builds the fuzz targets alone (clang, preset "fuzz") and runs each for a few seconds
# from its seed corpus in the repository (fuzz/corpus/<target>/ beside its sources).
# FUZZ_SECONDS sets the time per target (default 5); FUZZ_SKIP names targets to leave out;
# a crash, a leak or a failed check ends the script with an error. New inputs go to a scratch folder, never to the seeds.
#
#   scripts/fuzz.sh [TARGET...]     (default: every target)
#   scripts/fuzz.sh --build-only    (builds them and runs none)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-5}"
bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz
[ "${1:-}" != --build-only ] || exit 0
list=build/fuzz/fuzz_targets.txt
scratch="$(mktemp -d /tmp/tovix-fuzz-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

status=0
while read -r name binary corpus; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  if [[ " ${FUZZ_SKIP:-} " == *" $name "* ]]; then echo "fuzz: $name skipped"; continue; fi
  [ -d "$corpus" ] && [ -n "$(ls -A "$corpus")" ] || { echo "fuzz: $name has no seeds in $corpus" >&2; status=1; continue; }
  mkdir -p "$scratch/$name"
  echo "fuzz: $name for ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$scratch/$name-" "$scratch/$name" "$corpus" >"$scratch/$name.log" 2>&1; then
    tail -n 60 "$scratch/$name.log" >&2
    echo "fuzz: $name FAILED (reproducer: $(ls "$scratch/$name-"* 2>/dev/null | head -1))" >&2
    cp "$scratch/$name-"* . 2>/dev/null || true
    status=1
  else
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$scratch/$name.log" | tail -n 1
  fi
done <"$list"
exit $status
