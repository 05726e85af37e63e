#!/usr/bin/env bash
# Installs every dependency and the package, then runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
Rscript tools/install-deps.R
bash tools/install.sh
Rscript tools/run-tests.R
