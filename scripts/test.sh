#!/usr/bin/env bash
# Set-up, build and every test. Exit status is the test run's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh default
ctest --preset default
