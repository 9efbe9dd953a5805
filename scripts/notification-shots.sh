#!/usr/bin/env bash
# Screenshots of a desktop notification: tovix hidden in the notification area of a virtual
# display (trayer) on the default simulated machine, its access point faded out, the "Link
# lost" notification shown
#   - by a notification service (dunst) on a private session bus: notification-service*.png
#   - without one, as the notification icon's own message: notification-tray*.png
# in English and, on the machine with code page 932, Japanese (*-ja.png), under
# docs/screenshots/ (or the folder given). Needs dunst, which scripts/setup.sh leaves out: where it
# is installed, every session bus starts it on the first notification (the tests' too).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screenshots}"
prog="$PWD/build/default/app/tovix"
tool="$PWD/build/default/tools/tovix-machine"
[ -x "$prog" ] && [ -x "$tool" ] || bash scripts/build.sh default tovix tovix-machine
for t in Xvfb trayer import dbus-run-session dunst; do
  command -v "$t" >/dev/null || { echo "notification-shots: $t is missing" >&2; exit 1; }
done

. scripts/private-session.sh notify-shot
. scripts/virtual-display.sh
start_virtual_display 640x400x24
mkdir -p "$out"
# A session bus that starts no service on demand: the service is there only when started here.
cat >"$work/bus.conf" <<'CONF'
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>
  </policy>
</busconfig>
CONF

# shot NAME CODE_PAGE SERVICE(yes|no): one program on a machine of its own, one picture.
shot() {
  local dir="$work/$1" log="$work/$1/log"
  mkdir -p "$dir/machine"
  python3 - "$2" "$dir/machine/machine.json" <<'EOF'
import json, sys
machine = json.load(open("platform/sim/machines/default.json"))
machine["code_page"] = int(sys.argv[1])
json.dump(machine, open(sys.argv[2], "w"), indent=2)
EOF
  TOVIX_TEST_LOG="$log" dbus-run-session --config-file="$work/bus.conf" -- bash -c '
    set -euo pipefail
    [ "$3" = yes ] && { dunst -conf /dev/null >/dev/null 2>&1 & }
    "$1" --machine "$2/machine" --minimized 2>/dev/null & program=$!
    trap "kill $program 2>/dev/null || true" EXIT
    waitfor() { for _ in $(seq 300); do grep -q "$1" "$TOVIX_TEST_LOG" 2>/dev/null && return; sleep 0.1; done
                echo "notification-shots: no \"$1\" in the log" >&2; exit 1; }
    waitfor "^tip SSID: OpenAir"
    "$4" --machine "$2/machine" ap 00-0B-6B-00-00-01 fade 0 >/dev/null
    waitfor "^notify "
    sleep 1.5  # drawn
    import -window root "$5"
  ' shot "$prog" "$dir" "$3" "$tool" "$out/$1.png"
  echo "notification-shots: $out/$1.png"
}

shot notification-service 1252 yes
shot notification-service-ja 932 yes
shot notification-tray 1252 no
shot notification-tray-ja 932 no
