#!/usr/bin/env bash
# Installs what the demo needs (Rcpp) and the package, then runs the main
# job: calibrated intervals on the lengths of North American rivers.
# The guide, vignette("pelmark"), is built too when knitr and litedown are
# already installed (tools/test.sh installs them); the demo does not install
# them.
set -euo pipefail
cd "$(dirname "$0")/.."
Rscript tools/install-deps.R demo
if Rscript -e 'quit(status = as.integer(!all(c("knitr", "litedown") %in% rownames(installed.packages()))))' 2>/dev/null; then
  bash tools/install.sh
else
  echo "Installing pelmark without its guide (knitr and litedown are not installed; bash tools/test.sh installs them)"
  bash tools/install.sh --no-vignettes
fi
Rscript tools/demo.R
