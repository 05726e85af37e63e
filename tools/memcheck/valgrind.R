# Run under valgrind by tools/memcheck.sh: the in-process test files (tests
# that need child processes skip themselves), then every scenario of
# scenarios.R once, and two interrupted calibrations.
library(testthat)
library(pelmark)
files <- strsplit(Sys.getenv("PELMARK_MEMCHECK_TESTS"), " ")[[1]]
for (f in files) {
  r <- as.data.frame(test_file(file.path("tests/testthat", f), package = "pelmark",
                               load_package = "installed", reporter = "silent"))
  cat(sprintf("%-28s %4d passed, %d failed, %d skipped\n", f,
              sum(r$nb) - sum(r$failed) - sum(r$skipped), sum(r$failed) + sum(r$error),
              sum(r$skipped)))
}
source("tools/memcheck/scenarios.R")
set.seed(1)
for (s in c(value_scenarios, plain_scenarios, error_scenarios)) invisible(s())
cat("interrupts:", interrupted_calibration(after = 20), interrupted_calibration(after = 20, in_callback = TRUE), "\n")
