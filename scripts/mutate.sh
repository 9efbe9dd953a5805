#!/usr/bin/env bash
# Puts one textual fault into the program and tells whether the tests notice it.
#
#   scripts/mutate.sh FILE:LINE 'from' 'to' [ctest regex]
#
# Replaces the first 'from' on LINE of FILE by 'to' (refused when LINE does not hold
# 'from'), builds only what the chosen tests run (-j4), runs them and puts the file back
# whatever happens. Without a regex the tests of the file's module run: those defined in the
# test folder that mirrors the file's folder (appcore, app and winframe: tests/app; ui:
# tests/editor). Start from a green build: a test already red makes every fault look caught.
#
# Prints RED (a test failed: the fault was caught) or GREEN (it survived).
# Exit status: 0 RED, 1 GREEN, 2 not tried (usage, 'from' not on the line, no tests, or the
# faulty program did not build: a fault the compiler rejects proves nothing).
# MUTATE_PRESET picks the build and test preset (default: default).
set -uo pipefail

usage() { sed -n '3,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[[ $# -ge 3 && $# -le 4 && $1 == *:* ]] || usage
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
file=${1%:*} line=${1##*:} from=$2 to=$3 regex=${4:-}
preset=${MUTATE_PRESET:-default}
build=$root/build/$preset
file=$(realpath --relative-to="$root" "$file")
[[ -f $file && $line =~ ^[1-9][0-9]*$ ]] || { echo "mutate: no such file or line: $1" >&2; exit 2; }
[[ -d $build ]] || { echo "mutate: build $preset first ($build missing)" >&2; exit 2; }
[[ -n $from ]] || { echo "mutate: 'from' is empty" >&2; exit 2; }

# The tests: ctest numbers and the targets whose programs they run.
if [[ -z $regex ]]; then
  dir=$(dirname "$file")
  case $dir in
    appcore* | app | app/* | winframe*) tdir=tests/app ;;
    ui*) tdir=tests/editor ;;
    *) tdir=tests/$dir
       while [[ ! -d $tdir && $tdir == tests/*/* ]]; do tdir=$(dirname "$tdir"); done ;;
  esac
  [[ -d $tdir ]] || { echo "mutate: no test folder for $dir; give a ctest regex" >&2; exit 2; }
  select=()
else
  tdir="" select=(-R "$regex")
fi
tmp=$(mktemp -d)
backup=$tmp/original
cp -p "$file" "$backup"
restore() {
  if ! cmp -s "$backup" "$file"; then
    cp "$backup" "$file" && touch "$file" # newer than the faulty objects, so they rebuild
  fi
}
trap 'restore; rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM HUP

ctest --preset "$preset" --show-only=json-v1 "${select[@]}" > "$tmp/tests.json" 2> "$tmp/list.err" ||
  { cat "$tmp/list.err" >&2; exit 2; }
read -r numbers targets < <(python3 - "$tmp/tests.json" "$build" "${tdir:+$build/$tdir}" <<'EOF'
import json, os, re, sys
tests, build, folder = json.load(open(sys.argv[1]))["tests"], sys.argv[2], sys.argv[3]
numbers, targets = [], set()
for number, test in enumerate(tests, 1):
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    if folder and props.get("WORKING_DIRECTORY") != folder:
        continue
    numbers.append(str(number))
    for arg in test.get("command", []):
        for path in re.findall(re.escape(build) + r"/[^\s'\"]+", arg):
            if os.path.isfile(path) and os.access(path, os.X_OK):
                targets.add(os.path.basename(path))
print(",".join(numbers) or "-", " ".join(sorted(targets)))
EOF
)
[[ -n $numbers && $numbers != - ]] || { echo "mutate: no tests selected" >&2; exit 2; }

# The fault.
python3 - "$file" "$line" "$from" "$to" <<'EOF' || exit 2
import sys
path, line, old, new = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
lines = open(path, encoding="utf-8", newline="").read().split("\n")
if line > len(lines) or old not in lines[line - 1]:
    sys.exit(f"mutate: {path}:{line} does not hold {old!r}")
lines[line - 1] = lines[line - 1].replace(old, new, 1)
open(path, "w", encoding="utf-8", newline="").write("\n".join(lines))
EOF
echo "mutate: $file:$line: $(sed -n "${line}p" "$file" | sed 's/^[[:space:]]*//')"

# shellcheck disable=SC2086 # the targets are one word each
build_targets() { cmake --build --preset "$preset" -j4 --target $targets > "$tmp/build.log" 2>&1; }
[[ -z $targets ]] || build_targets ||
  { tail -20 "$tmp/build.log" >&2; echo "mutate: NOT TRIED (does not build)"; exit 2; }
[[ -n $regex ]] || select=(-I "0,0,0,$numbers")
ctest --preset "$preset" -j4 "${select[@]}" > "$tmp/test.log" 2>&1
status=$?
count=$(tr ',' '\n' <<< "$numbers" | wc -l)

# The file back, and the programs built from it again, so that the build is the tree's.
restore
[[ -z $targets ]] || build_targets || echo "mutate: rebuilding after restoring failed" >&2
if [[ $status -ne 0 ]]; then
  grep -E '^FAIL!|: Failure$' "$tmp/test.log" | awk '!seen[$0]++' | head -5
  grep -E '^[[:space:]]+[0-9]+ - |tests passed' "$tmp/test.log" | head -20
  echo "mutate: RED (caught; $count tests run)"
  exit 0
fi
echo "mutate: GREEN (survived $count tests)"
exit 1
