#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test (native modules and the real .gau files).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
scripts/build-all
ctest --preset native -j"$(nproc)"
