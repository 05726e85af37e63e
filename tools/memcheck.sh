#!/usr/bin/env bash
# Memory checks of the compiled code; slow, so not part of .ci/run.
#
#   bash tools/memcheck.sh             all three checks below
#   bash tools/memcheck.sh valgrind    the in-process tests and the scenarios of
#                                      tools/memcheck/scenarios.R under valgrind:
#                                      fails on any memory error or definite leak
#   bash tools/memcheck.sh gctorture   every scenario under gctorture(TRUE),
#                                      compared with the same call without it
#   bash tools/memcheck.sh growth      R cells and resident memory over 1000
#                                      repeated calls of each scenario
#
# Installs the package into a temporary library first. Needs valgrind for the
# first check and Linux (/proc) for the last.
set -euo pipefail
cd "$(dirname "$0")/.."
checks="${*:-valgrind gctorture growth}"
lib="$(mktemp -d)"
trap 'rm -rf "$lib"' EXIT
R CMD INSTALL --preclean --no-test-load -l "$lib" . > "$lib/install.log" 2>&1 || { cat "$lib/install.log"; exit 1; }
export R_LIBS="$lib${R_LIBS:+:$R_LIBS}"
status=0
for check in $checks; do
  echo "== $check"
  case "$check" in
    valgrind)
      log="${TMPDIR:-/tmp}/pelmark-valgrind.log"
      # the in-process test files; the fuzzer, the interrupt and the edge tests
      # run children, which skip themselves here
      tests="test-callbacks.R test-conversion-exits.R test-conversions.R test-refusals.R
             test-registration.R test-sampler-contracts.R test-unwind.R"
      PELMARK_MEMCHECK=1 PELMARK_MEMCHECK_TESTS="$(echo $tests)" \
        R -d "valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --log-file=$log" \
          --vanilla --no-echo -f tools/memcheck/valgrind.R || status=1
      grep -E "ERROR SUMMARY|definitely lost:|indirectly lost:|possibly lost:|still reachable:" "$log" | sed 's/^==[0-9]*== *//'
      echo "(full valgrind log: $log)"
      ;;
    gctorture) Rscript tools/memcheck/gctorture.R || status=1 ;;
    # (R writes an empty line to stderr for some of the interrupts)
    growth) Rscript tools/memcheck/growth.R 2> >(grep -v '^$' >&2) || status=1 ;;
    *) echo "unknown check: $check" >&2; exit 2 ;;
  esac
done
exit $status
