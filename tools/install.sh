#!/usr/bin/env bash
# Builds the source package (which knits the guide, vignette("pelmark"))
# and installs the tarball into the first library of .libPaths(). Installing
# the tarball rather than the directory is what installs the guide: R
# installs vignettes only from a built package.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
log=/tmp/pelmark-install.log
(cd "$work" && R CMD build --no-manual "$root") > "$log" 2>&1 || { cat "$log"; exit 1; }
R CMD INSTALL --no-multiarch "$work"/pelmark_*.tar.gz >> "$log" 2>&1 || { cat "$log"; exit 1; }
