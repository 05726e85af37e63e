#!/usr/bin/env bash
# How long an interrupted calibration takes to stop, without and with
# a load of 4 on 2 cores: runs tests/testthat/test-interrupts.R
# against the installed package with PELMARK_SHOW_LATENCY=1 (each run prints
# its latency in CPU seconds of its own and in wall-clock seconds), pinned
# to cores 0 and 1, once alone and once beside four busy loops pinned to the
# same cores (started a minute before, so that the load average shows them).
# Writes bench/interrupt-latency.md.
#
#   bash bench/interrupt-latency.sh [out.md]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-bench/interrupt-latency.md}"
work="$(mktemp -d)"
burners=()
cleanup() {
  for pid in "${burners[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
run_file() {
  NOT_CRAN=true PELMARK_SHOW_LATENCY=1 taskset -c 0,1 Rscript -e \
    'testthat::test_file("tests/testthat/test-interrupts.R", package = "pelmark", load_package = "installed")' \
    > "$1" 2>&1
}
run_file "$work/idle.log"
for i in 1 2 3 4; do
  taskset -c 0,1 sh -c 'while :; do :; done' &
  burners+=("$!")
done
sleep 60
load="$(cut -d' ' -f1-3 /proc/loadavg)"
run_file "$work/busy.log"
Rscript - "$work/idle.log" "$work/busy.log" "$out" "$load" <<'REOF'
args <- commandArgs(trailingOnly = TRUE)
read_log <- function(path) {
  lines <- grep("stopped .* after the signal", readLines(path), value = TRUE)
  m <- regmatches(lines, regexec(
    "^(.*): stopped ([0-9.]+) CPU seconds after the signal \\(wall ([0-9.]+) s\\)", lines))
  m <- m[lengths(m) == 4L]
  data.frame(run = vapply(m, `[`, "", 2L),
             cpu = as.numeric(vapply(m, `[`, "", 3L)),
             wall = as.numeric(vapply(m, `[`, "", 4L)))
}
idle <- read_log(args[1]); busy <- read_log(args[2])
both <- merge(idle, busy, by = "run", suffixes = c(".idle", ".busy"), sort = FALSE)
summary_line <- function(v) sprintf("median %.3f, max %.3f", median(v), max(v))
res <- function(path) {
  tail(grep("FAIL [0-9]+ \\| WARN", readLines(path), value = TRUE), 1L)
}
md <- c("# Interrupt latency",
  "",
  "Made by `bash bench/interrupt-latency.sh` on the installed package: the runs of",
  "`tests/testthat/test-interrupts.R`, pinned to cores 0 and 1, with PELMARK_SHOW_LATENCY=1,",
  "once without and once beside four busy loops of its own pinned to the same cores (the",
  sprintf("machine's load average %s when that run started; other jobs may share the cores). %s.", args[4], format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
  "CPU seconds: the run's own processor time from the signal to its stop (what the tests",
  "check, against 1 s); wall: the clock. /proc counts CPU time in ticks of 10 ms, so a CPU",
  "figure may exceed the wall figure by up to a tick.",
  "",
  sprintf("- without busy loops: CPU seconds %s; wall seconds %s; tests: `%s`", summary_line(both$cpu.idle), summary_line(both$wall.idle), res(args[1])),
  sprintf("- beside four busy loops (a load of 4 on 2 cores): CPU seconds %s; wall seconds %s; tests: `%s`", summary_line(both$cpu.busy), summary_line(both$wall.busy), res(args[2])),
  "",
  "| run | CPU s alone | wall s alone | CPU s busy | wall s busy |",
  "|---|---:|---:|---:|---:|",
  sprintf("| %s | %.3f | %.3f | %.3f | %.3f |", both$run, both$cpu.idle, both$wall.idle,
          both$cpu.busy, both$wall.busy))
writeLines(md, args[3])
cat(md, sep = "\n")
REOF
