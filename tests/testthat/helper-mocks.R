# Stand-ins for the R functions that the coverage routines call back.

# Puts `fun` in place of compute_two_sided_interval in the package namespace
# (where the routines look it up); returns a function that puts the original
# back.
mock_interval <- function(fun) {
  ns <- asNamespace("pelmark")
  original <- get("compute_two_sided_interval", envir = ns)
  set <- function(value) {
    unlockBinding("compute_two_sided_interval", ns)
    assign("compute_two_sided_interval", value, envir = ns)
    lockBinding("compute_two_sided_interval", ns)
  }
  set(fun)
  function() set(original)
}

# Defines `quantile` in the global environment, where the quantile coverage
# looks it up first; returns a function that removes it again.
mock_global_quantile <- function(fun) {
  assign("quantile", fun, envir = globalenv())
  function() rm("quantile", envir = globalenv())
}

# A callback that behaves like `real` except at call number `k`, where it
# returns what `bad(...)` returns (or raises what it raises).
misbehave_at <- function(k, bad, real) {
  calls <- 0L
  function(...) {
    calls <<- calls + 1L
    if (calls == k) bad(...) else real(...)
  }
}
