# Boundary fuzzer: each of the nine routines called with arguments of random
# R types, lengths and values, every call in its own child process with a
# deadline and a cap on its address space.  Every call must end with a value
# that keeps the routine's contract or with an R error; never a crash, a
# hang, a C stack error or an unknown C++ exception, and without touching its
# arguments or the package's later draws.
#
# PELMARK_FUZZ_N sets the number of calls (default 270, 30 per routine),
# PELMARK_FUZZ_SEED the seed (default 20240611); a failure names its case,
# and PELMARK_FUZZ_CASE=i runs case i of that seed alone (or i,j,k).
# PELMARK_FUZZ_VERBOSE=1 prints the count of values and errors.

test_that("the child harness tells a value, a crash, a hang and a long call apart", {
  skip_without_children()
  reports <- run_children(list(
    function() 42,
    function() tools::pskill(Sys.getpid(), tools::SIGKILL),
    function() suspendInterrupts(repeat NULL),
    function() repeat NULL
  ), deadline = 0.5, grace = 0.5)
  expect_identical(vapply(reports, `[[`, "", "status"),
                   c("returned", "crashed", "hung", "interrupted"))
  expect_identical(reports[[1]]$value, 42)
})

test_that("fuzzed calls of the nine routines end with a value or an R error", {
  skip_without_children()
  testthat::skip_if_not(nzchar(Sys.which("prlimit")), "prlimit (util-linux) not found")
  n <- as.integer(Sys.getenv("PELMARK_FUZZ_N", "270"))
  seed <- as.integer(Sys.getenv("PELMARK_FUZZ_SEED", "20240611"))
  only <- as.integer(strsplit(Sys.getenv("PELMARK_FUZZ_CASE"), ",")[[1]])
  cases <- fuzz_cases(max(n, only), seed)
  if (length(only)) cases <- cases[only]

  set.seed(1)
  probe <- slice_sample_1d_cpp(0, c(1, 2, 3), 0.5, 1, 1, 3L, 4L, -Inf, Inf)
  probe_reference <- list(probe, .Random.seed)

  reports <- run_children(lapply(cases, fuzz_child, probe_reference = probe_reference),
                          deadline = 5, grace = 2, address_limit = child_address_limit)
  status <- vapply(reports, `[[`, "", "status")
  kinds <- vapply(reports, function(r) if (r$status == "returned") r$value$outcome$kind else r$status, "")
  if (nzchar(Sys.getenv("PELMARK_FUZZ_VERBOSE"))) {
    cat(sprintf("\nfuzz seed %d: %d calls; %s; slowest %.2f s\n", seed, length(cases),
                paste(names(table(kinds)), table(kinds), sep = " ", collapse = ", "),
                max(vapply(reports, `[[`, 0, "seconds"))))
    for (i in which(status == "interrupted")) cat("past the deadline:", fuzz_describe(cases[[i]], seed), "\n")
  }
  for (i in seq_along(cases)) {
    problems <- fuzz_judge(reports[[i]])
    expect(length(problems) == 0,
           paste0(fuzz_describe(cases[[i]], seed), ": ", paste(problems, collapse = "; ")))
  }
  # a call past the deadline must be legitimately long work that answered
  # the interrupt; list them so they can be looked at
  long <- which(status == "interrupted")
  expect(length(long) <= max(2, length(cases) %/% 100),
         paste("calls past the deadline:",
               paste(vapply(cases[long], fuzz_describe, "", seed = seed), collapse = "\n")))
})
