#!/usr/bin/env bash
# Installs every dependency and the package, then runs the main job:
# calibrated intervals on the lengths of North American rivers.
set -euo pipefail
cd "$(dirname "$0")/.."
Rscript tools/install-deps.R
bash tools/install.sh
Rscript tools/demo.R
