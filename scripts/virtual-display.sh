# Sourced by the scripts that show tovix without a display of their own.
#
# start_virtual_display [SCREEN]: starts Xvfb on a free display (SCREEN, default
# 1280x800x24) with a notification area (trayer) at its bottom right, exports DISPLAY, and
# appends both processes to the caller's `pids` array so that its clean-up ends them.
#
# Both run in a session of their own: Ctrl-C in the terminal goes to the foreground
# process group only, so it reaches tovix (which closes as its Exit does) and not the
# display under it; the caller's clean-up ends the display after tovix has gone.
start_virtual_display() {
  local n=99
  while [ -e "/tmp/.X11-unix/X$n" ] && [ "$n" -gt 80 ]; do n=$((n - 1)); done
  setsid Xvfb ":$n" -screen 0 "${1:-1280x800x24}" >/dev/null 2>&1 & pids+=($!)
  export DISPLAY=":$n"
  unset QT_QPA_PLATFORM
  sleep 1
  setsid trayer --edge bottom --align right --widthtype request >/dev/null 2>&1 & pids+=($!)
  sleep 1
}

# A virtual display with a tray when Xvfb and trayer are installed, else Qt's offscreen
# platform; `where` says which.
start_tray_display_or_offscreen() {
  if command -v Xvfb >/dev/null && command -v trayer >/dev/null; then
    start_virtual_display "${1:-1280x800x24}"
    where="Xvfb $DISPLAY with trayer"
  else
    export QT_QPA_PLATFORM=offscreen
    where="offscreen (no tray: the window is minimised, not hidden)"
  fi
}
