#!/usr/bin/env bash
# The longest functions of the tracked C++ sources, in lines, longest first (universal-ctags).
#
#   scripts/longest-functions.sh [COUNT] [FOLDER...]   (default: 20, the whole tree)
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-20}"
[ $# -gt 0 ] && shift
git ls-files -- "${@:-.}" | grep -E '\.(cpp|h)$' |
  ctags -x --languages=C++ --kinds-C++=f --fields=+e \
    --_xformat='%{end} %{line} %{scope}::%N %F' -L - 2>/dev/null |
  awk '$1 > 0 { printf "%5d  %s  %s:%d\n", $1 - $2 + 1, $3, $4, $2 }' | sort -rn | head -n "$count"
