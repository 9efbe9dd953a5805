# Sourced by scripts that start tovix for a moment: a private work folder ($work) with its
# own runtime folder, and no machine folder from the caller's environment. Whatever is listed
# in `pids` (a display, the program) is ended, and the folder removed, on exit.
#
#   . scripts/private-session.sh NAME     (the folder is /tmp/tovix-NAME-XXXXXX)
work="$(mktemp -d "/tmp/tovix-${1:-session}-XXXXXX")"
mkdir -m 700 "$work/run"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/run"
unset TOVIX_MACHINE
