#!/usr/bin/env bash
# Sets up a fresh machine, builds everything, puts the deliverables in dist/, draws them into out/, writes the
# catalogue of the gauges into docs/gauges/ and packs the release bundle into out/.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
scripts/build-all
rm -rf dist && mkdir -p dist
# The deliverables only: gauges made with scripts/new-gauge are built beside them but are not part of the release.
while read -r module; do cp "build/win32/modules/$module.gau" dist/; done <build/win32/deliverables.txt
ls -l dist
rm -rf docs/gauges
build/native/host/gaugehost doc dist/*.gau -o docs/gauges
scripts/render-samples
scripts/bundle
