#!/usr/bin/env bash
# Installs every dependency and the package, then runs the main job:
# calibrated intervals on the lengths of North American rivers.
set -euo pipefail
cd "$(dirname "$0")/.."
Rscript tools/install-deps.R
R CMD INSTALL --preclean --no-multiarch . > /tmp/pelmark-install.log 2>&1 || { cat /tmp/pelmark-install.log; exit 1; }
Rscript tools/demo.R
