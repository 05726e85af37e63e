# Plain-R reference versions of the compiled routines.
#
# Every function here is written as a straight loop over the data, in index
# order, with R's own generators called one value at a time at exactly the
# points where the compiled code draws. Under the same seed the compiled
# routines must reproduce these results, the random-number state afterwards and
# the console output bit for bit. Nothing here is vectorised where the order of
# floating-point operations would matter (R's sum(), cumsum(), median() and
# sample() all differ from the compiled arithmetic or draw order).

# ---------------------------------------------------------------------------
# Small building blocks that mirror Rcpp / R's C-level helpers
# ---------------------------------------------------------------------------

# Rf_runif(a, b): NaN without a draw for invalid limits, `a` without a draw
# when the limits coincide, else one uniform.
ref_runif1 <- function(a, b) {
  if (!is.finite(a) || !is.finite(b) || b < a) return(NaN)
  if (a == b) return(a)
  stats::runif(1L, a, b)
}

# Rf_rnorm(mu, sigma): NaN without a draw for a missing mean or an invalid
# sigma; the mean itself, without a draw, for sigma 0 or an infinite mean.
ref_rnorm1 <- function(mu, sigma) {
  if (is.na(mu) || !is.finite(sigma) || sigma < 0) return(NaN)
  stats::rnorm(1L, mu, sigma)
}

# Rcpp::median(v) with missing values kept: NA for an empty vector or any
# NA/NaN; the middle order statistic for odd length; for even length the sum
# of the two middle order statistics halved in double arithmetic.
ref_median <- function(v) {
  v <- as.double(v)
  n <- length(v)
  if (n < 1L || anyNA(v)) return(NA_real_)
  s <- sort(v, method = "radix")
  h <- n %/% 2L
  if (n %% 2L == 1L) return(s[[h + 1L]])
  (s[[h + 1L]] + s[[h]]) / 2
}

# Rcpp::sample(x, n, TRUE) without weights: element k is
# x[floor(n * unif_rand())] (0-based), one uniform per element, in order.
ref_rcpp_sample <- function(x, size) {
  n <- length(x)
  out <- numeric(size)
  for (k in seq_len(size)) {
    out[[k]] <- x[[floor(n * stats::runif(1L)) + 1]]
  }
  out
}

# A truth value as the routines receive it: every non-zero value and a
# missing value count as true.
ref_as_flag <- function(v) {
  v <- as.logical(v)
  is.na(v) || v
}

# The history vector of a calibration with room for max_iter + 1 values: an
# error when there is no room even for the starting value.
ref_history <- function(max_iter) {
  if (max_iter == -1L) stop("upper value must be greater than lower value", call. = FALSE)
  if (max_iter < -1L) stop("negative length vectors are not allowed", call. = FALSE)
  numeric(max_iter + 1L)
}

# Sign bit of a double (used to print NaN the way C's printf does).
ref_sign_bit <- function(v) {
  as.integer(writeBin(as.double(v), raw(), size = 8L, endian = "little")[[8L]]) >= 128L
}

# A double written as a C++ stream in fixed notation with precision 4 writes it
# ("%.4f" through the C library): NaN as "nan"/"-nan" after its sign bit,
# infinities as "inf"/"-inf".
ref_fmt4 <- function(v) {
  if (is.na(v)) return(if (ref_sign_bit(v)) "-nan" else "nan")
  if (is.infinite(v)) return(if (v > 0) "inf" else "-inf")
  sprintf("%.4f", v)
}

ref_print_iteration <- function(i, eta, coverage) {
  cat("Iteration ", format(as.integer(i)), ": eta = ", ref_fmt4(eta),
      " | coverage = ", ref_fmt4(coverage), "\n", sep = "")
}

ref_print_converged <- function(i) {
  cat("Converged early at iteration ", format(as.integer(i)), "\n", sep = "")
}

# The package's interval function, read from the namespace's own frame.
ref_interval_fun <- function() {
  ns <- asNamespace("pelmark")
  f <- get0("compute_two_sided_interval", envir = ns, inherits = FALSE,
            ifnotfound = NULL)
  if (!is.function(f)) {
    stop("Cannot convert object to a function: [type=", typeof(f),
         "; target=CLOSXP, SPECIALSXP, or BUILTINSXP].", call. = FALSE)
  }
  f
}

# Reads "lower" and "upper" from the interval function's value by name: a
# value that is not a list goes through as.list() first; the first exact match
# of each name is taken and must be a single value.
ref_read_interval <- function(res) {
  if (typeof(res) != "list") res <- as.list(res)
  nm <- names(res)
  if (is.null(nm)) stop("Object was created without names.", call. = FALSE)
  one <- function(name) {
    k <- match(name, nm)
    if (is.na(k)) stop(sprintf("Index out of bounds: [index='%s'].", name), call. = FALSE)
    v <- res[[k]]
    if (length(v) != 1L) {
      stop(sprintf("Expecting a single value: [extent=%d].", length(v)), call. = FALSE)
    }
    as.double(v)
  }
  lower <- one("lower")
  upper <- one("upper")
  list(lower = lower, upper = upper)
}

# Column b (1-based) of a resample matrix as a plain double vector.
ref_column <- function(boot_mat, b) {
  if (b > ncol(boot_mat)) {
    stop(sprintf("Column index is out of bounds: [index=%d; column extent=%d].",
                 b - 1L, ncol(boot_mat)), call. = FALSE)
  }
  as.double(boot_mat[, b])
}

# ---------------------------------------------------------------------------
# Single-quantile model
# ---------------------------------------------------------------------------

# Check-loss sum: weight tau - 1 for a strictly negative residual, tau
# otherwise (zero and NaN included); products added in index order from 0.0.
ref_rho_check <- function(u, tau) {
  n <- length(u)
  if (n <= 0L) return(0)
  s <- 0
  for (i in seq_len(n)) {
    ui <- u[[i]]
    wt <- if (isTRUE(ui < 0)) tau - 1 else tau
    s <- s + ui * wt
  }
  s
}

ref_logpost_q <- function(q, x, tau, eta) {
  u <- as.double(x) - q
  s <- ref_rho_check(u, tau)
  (-eta) * s
}

# Slice sampler with stepping out and shrinkage; returns every state.
ref_slice_sample <- function(q0, x, tau, eta, w, m, n_samples,
                             lower_bound, upper_bound) {
  n_samples <- as.integer(n_samples)
  m <- as.integer(m)
  out <- numeric(n_samples)
  if (n_samples == 0L) return(out)
  f <- function(t) ref_logpost_q(t, x, tau, eta)
  big <- .Machine$double.xmax
  q <- q0
  for (i in seq_len(n_samples)) {
    f0 <- f(q)
    E <- stats::rexp(1L)
    logy <- f0 - E
    U <- ref_runif1(0, w)
    left <- q - U
    right <- (w - U) + q
    V <- ref_runif1(0, 1)
    J <- as.integer(floor(V * as.double(m)))
    K <- (m - 1L) - J
    while (J > 0L) {
      if (!isTRUE(left > lower_bound)) break
      if (!isTRUE(f(left) > logy)) break
      left <- left - w
      J <- J - 1L
    }
    while (K > 0L) {
      if (!isTRUE(right < upper_bound)) break
      if (!isTRUE(f(right) > logy)) break
      right <- right + w
      K <- K - 1L
    }
    lo <- if (isTRUE(lower_bound > left)) lower_bound else left
    hi <- if (isTRUE(upper_bound < right)) upper_bound else right
    repeat {
      v <- ref_runif1(lo, hi)
      fv <- f(v)
      if (isTRUE(abs(fv) <= big) && isTRUE(fv >= logy)) break
      if (isTRUE(v < q)) lo <- v else hi <- v
    }
    out[[i]] <- v
    q <- v
  }
  out
}

# Share of resamples whose equal-tailed interval (R's quantile, looked up from
# the global environment) holds theta_hat.
ref_bootstrap_coverage <- function(tau, alpha, B, eta, theta_hat, boot_mat,
                                   n_samples, burn_in, w, m) {
  qfun <- get("quantile", envir = globalenv(), mode = "function")
  B <- as.integer(B)
  n_samples <- as.integer(n_samples)
  burn_in <- as.integer(burn_in)
  ind <- numeric(B)
  lower_level <- alpha * 0.5
  upper_level <- 1 - alpha * 0.5
  for (b in seq_len(B)) {
    column <- ref_column(boot_mat, b)
    q0 <- ref_median(column)
    draws <- ref_slice_sample(q0, column, tau, eta, w, m, n_samples + burn_in,
                              -Inf, Inf)
    kept <- numeric(n_samples)
    for (j in seq_len(n_samples)) kept[[j]] <- draws[[burn_in + j]]
    levels <- c(lower_level, upper_level)
    q <- as.double(eval(as.call(list(qfun, kept, probs = levels)), globalenv()))
    ind[[b]] <- if (isTRUE(q[[1L]] <= theta_hat) && isTRUE(theta_hat <= q[[2L]])) 1 else 0
  }
  mean(ind)
}

# Robbins-Monro calibration of eta for the single-quantile model.
ref_calibrate_eta <- function(x, tau, alpha, eta_init, B, max_iter, tol, gain,
                              decay, n_samples, burn_in, w, m, verbose) {
  x <- as.double(x)
  n <- length(x)
  B <- as.integer(B)
  max_iter <- as.integer(max_iter)
  q0 <- ref_median(x)
  pilot <- ref_slice_sample(q0, x, tau, 1, w, m, 4000L, -Inf, Inf)
  theta_hat <- ref_median(pilot)
  boot_mat <- matrix(0, n, B)
  for (b in seq_len(B)) boot_mat[, b] <- ref_rcpp_sample(x, n)
  history <- ref_history(max_iter)
  history[[1L]] <- eta_init
  verbose <- ref_as_flag(verbose)
  eta <- eta_init
  coverage <- 0
  last <- 0L
  final_eta <- eta_init
  for (i in seq_len(max_iter)) {
    g <- gain / (i + 1)^decay
    coverage <- ref_bootstrap_coverage(tau, alpha, B, eta, theta_hat, boot_mat,
                                       n_samples, burn_in, w, m)
    if (verbose) ref_print_iteration(i, eta, coverage)
    e <- g * (coverage - (1 - alpha)) + eta
    if (isTRUE(e <= 0)) e <- 1e-4
    history[[i + 1L]] <- e
    if (isTRUE(abs(e - eta) < tol)) {
      if (verbose) ref_print_converged(i)
      last <- i
      final_eta <- e
      break
    }
    if (i == max_iter) {
      last <- max_iter
      final_eta <- e
      break
    }
    eta <- e
  }
  list(final_eta = final_eta, final_coverage = coverage,
       eta_history = history[seq_len(last + 1L)])
}

# ---------------------------------------------------------------------------
# Joint models (the content and the quantile family share posterior and
# sampler)
# ---------------------------------------------------------------------------

ref_logpost_joint <- function(q_lower, log_gap, x, tau_lower, tau_upper, eta) {
  x <- as.double(x)
  q_upper <- exp(log_gap) + q_lower
  L <- ref_rho_check(x - q_lower, tau_lower)
  U <- ref_rho_check(x - q_upper, tau_upper)
  log_gap - (L + U) * eta
}

# Random-walk Metropolis in (q_lower, log_gap); rows hold (q_lower, q_upper).
ref_sample_joint <- function(x, tau_lower, tau_upper, eta, n_samples, burn_in,
                             proposal_sd) {
  x <- as.double(x)
  n_samples <- as.integer(n_samples)
  burn_in <- as.integer(burn_in)
  draws <- matrix(0, n_samples, 2L)
  q_lower <- ref_median(x)
  log_gap <- 0.1
  lp <- ref_logpost_joint(q_lower, log_gap, x, tau_lower, tau_upper, eta)
  total <- n_samples + burn_in
  if (total <= 0L) return(draws)
  big <- .Machine$double.xmax
  for (t in seq_len(total) - 1L) {
    prop_lower <- ref_rnorm1(q_lower, proposal_sd)
    prop_gap <- ref_rnorm1(log_gap, proposal_sd)
    lp_prop <- ref_logpost_joint(prop_lower, prop_gap, x, tau_lower, tau_upper, eta)
    d <- lp_prop - lp
    if (isTRUE(abs(d) <= big)) {
      u <- ref_runif1(0, 1)
      if (log(u) < d) {
        q_lower <- prop_lower
        log_gap <- prop_gap
        lp <- lp_prop
      }
    }
    if (t >= burn_in) {
      draws[t - burn_in + 1L, 1L] <- q_lower
      draws[t - burn_in + 1L, 2L] <- exp(log_gap) + q_lower
    }
  }
  draws
}

# Share of resamples whose tolerance interval holds at least the content
# tau_upper - tau_lower of x_ref. The interval function gets three positional
# arguments.
ref_coverage_content <- function(tau_lower, tau_upper, alpha, B, eta, boot_mat,
                                 x_ref, n_samples, burn_in, proposal_sd) {
  fn <- ref_interval_fun()
  x_ref <- as.double(x_ref)
  B <- as.integer(B)
  content <- tau_upper - tau_lower
  covered <- 0
  for (b in seq_len(max(B, 0L))) {
    column <- ref_column(boot_mat, b)
    draws <- ref_sample_joint(column, tau_lower, tau_upper, eta, n_samples,
                              burn_in, proposal_sd)
    res <- eval(as.call(list(fn, draws[, 1L], draws[, 2L], 1 - alpha)), globalenv())
    lim <- ref_read_interval(res)
    count <- 0
    for (k in seq_along(x_ref)) {
      v <- x_ref[[k]]
      if (isTRUE(lim$lower <= v) && isTRUE(v <= lim$upper)) count <- count + 1
    }
    share <- count / length(x_ref)
    if (isTRUE(share >= content)) covered <- covered + 1
  }
  covered / B
}

ref_calibrate_content <- function(x, tau_lower, tau_upper, alpha, eta_init, B,
                                  max_iter, tol, gain, decay, proposal_sd,
                                  n_samples, burn_in, verbose) {
  x <- as.double(x)
  n <- length(x)
  B <- as.integer(B)
  boot_mat <- matrix(0, n, B)
  for (b in seq_len(B)) boot_mat[, b] <- ref_rcpp_sample(x, n)
  verbose <- ref_as_flag(verbose)
  eta <- eta_init
  coverage <- 0
  for (j in seq_len(max(as.integer(max_iter), 0L))) {
    coverage <- ref_coverage_content(tau_lower, tau_upper, alpha, B, eta,
                                     boot_mat, x, n_samples, burn_in, proposal_sd)
    if (verbose) ref_print_iteration(j, eta, coverage)
    step <- gain / (j + 1)^decay
    eta_new <- (coverage - (1 - alpha)) * step + eta
    if (isTRUE(eta_new <= 0)) eta_new <- 1e-4
    if (isTRUE(abs(eta_new - eta) < tol)) {
      if (verbose) ref_print_converged(j)
      eta <- eta_new
      break
    }
    eta <- eta_new
  }
  list(final_eta = eta, final_coverage = coverage)
}

# Share of resamples whose interval has lower <= theta_hat[1] and
# upper >= theta_hat[2]. The interval function gets named arguments.
ref_coverage_quantile <- function(tau_lower, tau_upper, alpha, B, eta, theta_hat,
                                  boot_mat, n_samples, burn_in, proposal_sd) {
  fn <- ref_interval_fun()
  B <- as.integer(B)
  ind <- numeric(B)
  for (b in seq_len(B)) {
    column <- ref_column(boot_mat, b)
    draws <- ref_sample_joint(column, tau_lower, tau_upper, eta, n_samples,
                              burn_in, proposal_sd)
    res <- eval(as.call(list(fn, q_lower = draws[, 1L], q_upper = draws[, 2L],
                             conf_level = 1 - alpha)), globalenv())
    lim <- ref_read_interval(res)
    ind[[b]] <- if (isTRUE(lim$lower <= theta_hat[[1L]]) &&
                    isTRUE(lim$upper >= theta_hat[[2L]])) 1 else 0
  }
  mean(ind)
}

ref_calibrate_joint_quantile <- function(x, tau_lower, tau_upper, alpha,
                                         eta_init, B, max_iter, tol, gain, decay,
                                         proposal_sd, n_samples, burn_in,
                                         verbose) {
  x <- as.double(x)
  n <- length(x)
  B <- as.integer(B)
  max_iter <- as.integer(max_iter)
  pilot <- ref_sample_joint(x, tau_lower, tau_upper, 1, 2000L, 500L, proposal_sd)
  theta_hat_vec <- c(ref_median(pilot[, 1L]), ref_median(pilot[, 2L]))
  boot_mat <- matrix(0, n, B)
  for (b in seq_len(B)) boot_mat[, b] <- ref_rcpp_sample(x, n)
  history <- ref_history(max_iter)
  history[[1L]] <- eta_init
  verbose <- ref_as_flag(verbose)
  eta <- eta_init
  coverage <- 0
  count <- 1L
  for (j in seq_len(max_iter)) {
    s <- gain / (j + 1)^decay
    coverage <- ref_coverage_quantile(tau_lower, tau_upper, alpha, B, eta,
                                      theta_hat_vec, boot_mat, n_samples,
                                      burn_in, proposal_sd)
    if (verbose) ref_print_iteration(j, eta, coverage)
    e <- eta + s * (coverage - (1 - alpha))
    if (isTRUE(e <= 0)) e <- 1e-4
    history[[j + 1L]] <- e
    if (isTRUE(tol > abs(e - eta))) {
      if (verbose) ref_print_converged(j)
      eta <- e
      count <- j
      break
    }
    if (j + 1L > max_iter) {
      eta <- e
      count <- max_iter + 1L
      break
    }
    eta <- e
  }
  k <- min(count, max_iter)
  list(final_eta = eta, final_coverage = coverage,
       eta_history = history[seq_len(k + 1L)], theta_hat_vec = theta_hat_vec)
}

# ---------------------------------------------------------------------------
# Running a routine under a seed
# ---------------------------------------------------------------------------

# Sets the seed, calls fn with args, and returns the value, the generator state
# afterwards and the console lines printed.
run_seeded <- function(seed, fn, args) {
  set.seed(seed)
  value <- NULL
  output <- utils::capture.output(value <- do.call(fn, args))
  list(value = value, seed = get(".Random.seed", envir = globalenv()),
       output = output)
}

# The generator state after set.seed(seed) and the draws made by `draws`.
seed_after <- function(seed, draws = function() NULL) {
  set.seed(seed)
  draws()
  get(".Random.seed", envir = globalenv())
}

# Runs the package routine and the reference under the same seed and checks
# that value, generator state and console output agree exactly.
expect_same_run <- function(seed, pkg_fn, ref_fn, args, label) {
  pkg <- run_seeded(seed, pkg_fn, args)
  ref <- run_seeded(seed, ref_fn, args)
  testthat::expect_identical(pkg$value, ref$value, info = paste(label, "value"))
  testthat::expect_identical(pkg$seed, ref$seed, info = paste(label, ".Random.seed"))
  testthat::expect_identical(pkg$output, ref$output, info = paste(label, "output"))
  invisible(ref)
}

# Like run_seeded for a call that fails: the error message and the generator
# state left behind by the draws made before the failure.
run_seeded_error <- function(seed, fn, args) {
  set.seed(seed)
  message <- tryCatch({
    do.call(fn, args)
    NA_character_
  }, error = function(e) conditionMessage(e))
  list(message = message, seed = get(".Random.seed", envir = globalenv()))
}

# A fixed resample matrix, drawn with the generator state restored afterwards
# so that building fixtures never shifts the seeds of the cases.
fixture_boot_mat <- function(x, B, seed) {
  x <- as.double(x)
  with_seed(seed, {
    mat <- matrix(0, length(x), B)
    for (b in seq_len(B)) mat[, b] <- ref_rcpp_sample(x, length(x))
    mat
  })
}

# ---------------------------------------------------------------------------
# The lattice of a tied sample, as lattice_step_cpp() and data_lattice()
# must find it: the smallest gap between distinct values divided by 1 to
# lattice_max_divisor, the first that every gap is a whole number of (up to
# lattice_tolerance), the step then taken from the whole range.
# ---------------------------------------------------------------------------
reference_lattice <- function(x) {
  ns <- asNamespace("pelmark")
  if (!anyDuplicated(x)) return(NULL)
  u <- sort(unique(x))
  gaps <- diff(u)
  if (!length(gaps)) return(NULL)
  for (k in seq_len(ns$lattice_max_divisor)) {
    step <- min(gaps) / k
    r <- gaps / step
    if (all(abs(r - round(r)) <= ns$lattice_tolerance * pmax(1, r))) {
      span <- round((u[length(u)] - u[1L]) / step)
      return(list(origin = u[1L], step = (u[length(u)] - u[1L]) / span,
                  values = u))
    }
  }
  NULL
}
