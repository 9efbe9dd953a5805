#!/usr/bin/env bash
# Formats the tracked C++ sources with the project's .clang-format.
#
#   scripts/format.sh            rewrites every file that differs
#   scripts/format.sh --check    changes nothing; lists the files that differ and fails if any
#   scripts/format.sh [--check] FILE...   the same, for the named files only
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
command -v "${CLANG_FORMAT:=clang-format}" >/dev/null || {
  echo "format: $CLANG_FORMAT not found (scripts/setup.sh installs it)" >&2
  exit 2
}
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.cc' '*.hpp')
fi
[ ${#files[@]} -gt 0 ] || exit 0

if [ "$check" = 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P 4 "$CLANG_FORMAT" -i --style=file
  exit 0
fi

# One file a line, those whose formatted text differs from what is on disk.
differ="$(printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P 4 sh -c '
  for f do "$0" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done
' "$CLANG_FORMAT" | sort)"
if [ -n "$differ" ]; then
  echo "$differ"
  echo "format: $(echo "$differ" | wc -l) of ${#files[@]} files differ from .clang-format;" \
    "scripts/format.sh rewrites them" >&2
  exit 1
fi
echo "format: ${#files[@]} files follow .clang-format"
