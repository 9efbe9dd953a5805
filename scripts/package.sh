#!/usr/bin/env bash
# Builds the Debian package of tovix from the default build: the programs, the icons and the
# manual pages only (not the tests), then CPack. The package lands in build/default/package/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j4 --target \
  tovix tovixctl tovix-machine pallow Dovra kvb-host KVB tovix_install_files
(cd build/default && cpack -G DEB >/dev/null)
ls build/default/package/*.deb
