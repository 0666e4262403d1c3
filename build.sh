#!/usr/bin/env bash
# Sets up a fresh machine, builds everything, puts the deliverables in dist/, draws them into out/, writes the
# catalogue of the gauges into docs/gauges/ and packs the release bundle into out/.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
scripts/build-all
rm -rf dist && mkdir -p dist
cp build/win32/modules/*.gau dist/
ls -l dist
rm -rf docs/gauges
build/native/host/gaugehost doc dist/*.gau -o docs/gauges
scripts/render-samples
scripts/bundle
