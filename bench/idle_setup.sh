# Sourced by the idle benches from the project's root: a private work folder ($work) with its
# own runtime folder, the default simulated machine, and a display with a notification area
# (or the offscreen platform). Whatever is listed in `pids` (the display's, the program's) is
# ended, and the folder removed, on exit.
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
. scripts/virtual-display.sh
start_tray_display_or_offscreen 1024x768x24
