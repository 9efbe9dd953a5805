#!/usr/bin/env bash
# Installs what the build, the tests and the virtual display need, when missing.
# Does nothing when everything is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang lld
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
  libsqlite3-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev
  xvfb xauth imagemagick trayer
  # Kana and kanji for the Japanese string set (a machine with code page 932).
  fonts-ipafont-gothic
  # The window-driving tests: a session bus, the accessibility bus and its Python client.
  dbus-daemon dbus-bin at-spi2-core python3-pyatspi util-linux
  # The tray tests: the tray's window tree, and their StatusNotifierItem watcher (GLib's D-Bus).
  x11-utils python3-gi
  # The host (--host): NetworkManager over D-Bus; its tests run NetworkManager's stand-in,
  # the notification tests a notification service's.
  libsdbus-c++-dev python3-dbusmock
  # Help opens in the desktop's browser through xdg-open. The package's checks: the desktop
  # entries' and the AppStream metadata's validators, lintian, the manual pages' reader.
  xdg-utils desktop-file-utils appstream lintian dpkg-dev fakeroot man-db
  # The test against a real NetworkManager (isolated in namespaces of its own), with libnm's
  # rules through GObject introspection, and a CA certificate made for its Enterprise kinds.
  network-manager gir1.2-nm-1.0 openssl iproute2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: these packages are missing; as root, run:" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  SUDO=sudo
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# No service starts on installing (there is no init system to run them, and NetworkManager
# must never take the machine's own network): a policy that refuses every start.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
