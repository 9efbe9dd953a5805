#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh, on the default build) and checks it as a
# user's machine would meet it: the desktop entries and the AppStream metadata through their
# validators, lintian with no error, and the package unpacked into a scratch root, where the
# programs run, the manual pages read, tovixctl --start finds the tovix beside it and that
# tovix opens its window on a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
deb="$(bash scripts/package.sh | tail -n 1)"
root="$(mktemp -d /tmp/tovix-package-XXXXXX)"
pids=()
started=""
cleanup() {
  # The tovix that tovixctl started runs in a session of its own: asked to end first.
  [ -z "$started" ] || "$usr/bin/tovixctl" --timeout=10 quit >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

usr="$root/usr"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$usr/share/applications/org.tovix.tovix.desktop" \
  "$root/etc/xdg/autostart/org.tovix.tovix.desktop"
appstreamcli validate --no-net "$usr/share/metainfo/org.tovix.tovix.metainfo.xml"
lintian_rc=0
lintian --fail-on error "$deb" 2>&1 | grep -v '^running with root' || lintian_rc=${PIPESTATUS[0]}
[ "$lintian_rc" -eq 0 ] || fail "lintian reports errors for $deb"

# The unpacked programs, run from their scratch root.
version="$(dpkg-deb -f "$deb" Version)"
"$usr/bin/tovix" --version | grep -qx "tovix (Wavorin) $version" || fail "tovix --version"
"$usr/bin/tovixctl" --help | grep -q 'Exit status' || fail "tovixctl --help"
for program in tovixctl tovix-machine kvb-host; do
  "$usr/bin/$program" --version | grep -qx "$program (Wavorin) $version" || fail "$program --version"
done
QT_QPA_PLATFORM=offscreen "$usr/bin/Dovra" --version 2>/dev/null | grep -qx "Dovra $version" \
  || fail "Dovra --version"
"$usr/bin/kvb-host" call 20 | grep -q 'KVB_IOControl(20) = TRUE' \
  || fail "kvb-host does not find its driver under the root"
for page in "$usr"/share/man/man1/*.1.gz; do
  text="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$text" ] || fail "$page: $text"
  MANWIDTH=80 man -l "$page" | grep -q NAME || fail "$page does not read"
done

# The unpacked tovix on the embedded machine, started by the unpacked tovixctl.
source scripts/virtual-display.sh
start_virtual_display 1024x768x24
export XDG_RUNTIME_DIR="$root/run" TOVIX_MACHINE="$root/machine" TOVIX_PIPE_INSTANCE="pkg$$"
export XDG_STATE_HOME="$root/state" XDG_CONFIG_HOME="$root/config"
mkdir -m 700 "$XDG_RUNTIME_DIR"
started=1
"$usr/bin/tovixctl" --start --timeout=60 state || fail "tovixctl --start from the package"
for _ in $(seq 100); do
  xwininfo -root -tree | grep -q '"Wavorin": ("tovix"' && break
  sleep 0.1
done
xwininfo -root -tree | grep -q '"Wavorin": ("tovix"' || fail "no window titled Wavorin"
"$usr/bin/tovixctl" quit
started=""
echo "check-package: $deb checked"
