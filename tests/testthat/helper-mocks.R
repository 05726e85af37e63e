# Stand-ins for the R functions that the coverage routines call back: the
# package's compute_two_sided_interval, looked up in the package namespace,
# and `quantile`, looked up from the global environment first.

# Binds `name` to `value` in `env` (a locked binding is unlocked for the
# moment and locked again) and returns a function that puts back what was
# there before: the old value, or no binding at all.
swap_binding <- function(env, name, value) {
  had <- exists(name, envir = env, inherits = FALSE)
  old <- if (had) get(name, envir = env, inherits = FALSE)
  locked <- had && bindingIsLocked(name, env)
  set <- function(v) {
    if (locked) unlockBinding(name, env)
    assign(name, v, envir = env)
    if (locked) lockBinding(name, env)
  }
  set(value)
  function() if (had) set(old) else rm(list = name, envir = env)
}

# Swaps `fun` in for the package's interval function; returns the function
# that undoes it.
swap_interval_fun <- function(fun) {
  swap_binding(asNamespace("pelmark"), "compute_two_sided_interval", fun)
}

# Defines `quantile` in the global environment; returns the function that
# undoes it.
swap_global_quantile <- function(fun) {
  swap_binding(globalenv(), "quantile", fun)
}

# The same for the duration of `code`.
with_interval_fun <- function(fun, code) {
  restore <- swap_interval_fun(fun)
  on.exit(restore())
  code
}

with_global_quantile <- function(fun, code) {
  restore <- swap_global_quantile(fun)
  on.exit(restore())
  code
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

# Evaluates `code` with the package's function `name` replaced by `value`
# (to reach a path that real data take rarely), and puts it back.
with_namespace_binding <- function(name, value, code) {
  restore <- swap_binding(asNamespace("pelmark"), name, value)
  on.exit(restore())
  code
}
