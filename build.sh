#!/usr/bin/env bash
# Sets up a fresh machine, builds everything, puts the deliverables in dist/ and draws them into out/.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
scripts/build-all
rm -rf dist && mkdir -p dist
cp build/win32/modules/*.gau dist/
ls -l dist
scripts/render-samples
