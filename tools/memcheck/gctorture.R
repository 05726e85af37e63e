# Every scenario of scenarios.R once with gctorture(TRUE) (a collection at
# every allocation), on tiny inputs, compared with the same call without it:
# an R object left unprotected by the compiled code is collected while still
# in use and shows up as a crash or a different result.
library(pelmark)
# no byte-compiling on the fly: under gctorture it would take most of the run
invisible(compiler::enableJIT(0))
source("tools/memcheck/scenarios.R")
# smaller chains: under gctorture every allocation costs a full collection
sx <- sx[1:4]
sbm <- cbind(sx, rev(sx), deparse.level = 0)
scenarios <- c(value_scenarios, plain_scenarios,
               error_scenarios[setdiff(names(error_scenarios), "allocation_failure")])
failed <- 0L
for (name in names(scenarios)) {
  set.seed(1)
  plain <- scenarios[[name]]()
  set.seed(1)
  started <- proc.time()[["elapsed"]]
  gctorture(TRUE)
  tortured <- scenarios[[name]]()
  gctorture(FALSE)
  same <- identical(plain, tortured)
  failed <- failed + !same
  cat(sprintf("%-42s %-9s %6.1f s\n", name, if (same) "identical" else "DIFFERENT",
              proc.time()[["elapsed"]] - started))
}
cat(sprintf("gctorture: %d of %d scenarios differ\n", failed, length(scenarios)))
quit(status = if (failed > 0) 1L else 0L)
