# Small data generators shared by the tests.

# A sample with a fixed seed that does not disturb the caller's stream.
fixed_sample <- function(n, seed = 1, gen = stats::rnorm) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv())
          else assign(".Random.seed", old, envir = globalenv()))
  set.seed(seed)
  gen(n)
}

# Resample matrix built with the same rule as the calibrations (element k is
# x[floor(n * U) + 1]); it draws from the caller's stream.
resample_matrix <- function(x, B) {
  n <- length(x)
  m <- matrix(0, n, B)
  for (b in seq_len(B)) for (k in seq_len(n)) m[k, b] <- x[floor(n * stats::runif(1)) + 1]
  m
}

# The random-number state, or NULL before the first draw of the session.
rng_state <- function() {
  if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv()) else NULL
}

# Runs expr and reports whether it changed the random-number state.
draws_made <- function(expr) {
  before <- rng_state()
  force(expr)
  !identical(before, rng_state())
}
