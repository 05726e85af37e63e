# Shared data and the handling of the random-number state.

# Six distinct unsorted values of both signs: the small data set that the
# tests of the routines' arguments, conversions, callbacks, unwinding and
# boundaries share.
x6 <- c(0.3, -1.2, 2.5, 0.7, -0.4, 1.1)
# A resample matrix of two columns over it: x6 and x6 reversed.
bm6 <- cbind(x6, rev(x6), deparse.level = 0)

# The random-number state, or NULL before the first draw of the session.
rng_state <- function() {
  if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv()) else NULL
}

# Evaluates `code` after set.seed(seed) and then puts the caller's
# random-number state back as it was (none, if there was none), so that
# building data never moves the stream of the test around it.
with_seed <- function(seed, code) {
  old <- rng_state()
  on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv())
          else assign(".Random.seed", old, envir = globalenv()))
  set.seed(seed)
  code
}

# A sample with a fixed seed that does not disturb the caller's stream.
fixed_sample <- function(n, seed = 1, gen = stats::rnorm) {
  with_seed(seed, gen(n))
}

# Resample matrix built with the same rule as the calibrations (element k is
# x[floor(n * U) + 1]); it draws from the caller's stream.
resample_matrix <- function(x, B) {
  n <- length(x)
  m <- matrix(0, n, B)
  for (b in seq_len(B)) for (k in seq_len(n)) m[k, b] <- x[floor(n * stats::runif(1)) + 1]
  m
}

# Runs expr and reports whether it changed the random-number state. A
# state is made first if there is none, since the routines' random-number
# scope creates one even when nothing is drawn.
draws_made <- function(expr) {
  if (is.null(rng_state())) stats::runif(1)
  before <- rng_state()
  force(expr)
  !identical(before, rng_state())
}
