#!/usr/bin/env bash
# Builds the source package and installs the tarball into the first library
# of .libPaths().
#
#   bash tools/install.sh                 with the guide, vignette("pelmark"):
#                                         R CMD build knits it, which needs
#                                         knitr and litedown
#   bash tools/install.sh --no-vignettes  without the guide: needs only Rcpp
#
# Installing the tarball rather than the directory is what installs the
# guide: R installs vignettes only from a built package. On a failure the
# end of the output shows the lines of the log that give the cause.
set -euo pipefail
cd "$(dirname "$0")/.."
build_opts=(--no-manual)
case "${1:-}" in
  "") ;;
  --no-vignettes) build_opts+=(--no-build-vignettes) ;;
  *) echo "usage: bash tools/install.sh [--no-vignettes]" >&2; exit 2 ;;
esac
root="$(pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
log="${TMPDIR:-/tmp}/pelmark-install.log"
fail() {
  echo "---- the end of the log:" >&2
  tail -n 30 "$log" >&2
  echo "" >&2
  echo "==== tools/install.sh: $1 failed. The lines of the log that give the cause:" >&2
  grep -nE "error:|ERROR|Error|make(\[[0-9]+\])?: [*][*][*]|[Ff]ailed|not found|No such file|there is no package|not available" "$log" \
    | grep -v "^[0-9]*:[*] DONE" | tail -n 15 >&2 || true
  echo "(the whole log: $log)" >&2
  exit 1
}
: > "$log"
(cd "$work" && R CMD build "${build_opts[@]}" "$root") >> "$log" 2>&1 || fail "R CMD build"
R CMD INSTALL --no-multiarch "$work"/pelmark_*.tar.gz >> "$log" 2>&1 || fail "R CMD INSTALL"
