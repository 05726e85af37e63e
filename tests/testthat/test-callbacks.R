# The coverage routines call R back: `quantile` (looked up from the global
# environment) and the package's compute_two_sided_interval. Whatever those
# return or raise, at the first resample or a later one, the call ends with
# the documented error or value; an R error reaches the caller unchanged; and
# .Random.seed keeps exactly the draws made before the failure.

x8 <- c(x6, 1.9, -0.8)
B <- 3L
bm <- with_seed(99, resample_matrix(x8, B))

# Each family: its coverage on the first b columns of a resample matrix at a
# given eta, its calibration with a given max_iter (tol = 0, so every
# iteration runs), the draws its calibration makes before the first
# iteration (pilot and resamples), and the callback it uses.
families <- list(
  quantile = list(
    callback = "quantile",
    coverage = function(b, boot = bm, eta = 1) {
      bootstrap_coverage_cpp(0.5, 0.2, b, eta, 0.2, boot, 30L, 5L, 1, 5L)
    },
    calibrate = function(max_iter) {
      calibrate_eta_cpp(x8, 0.5, 0.2, 1, B, max_iter, 0, 1, 0.6, 30L, 5L, 1, 5L, FALSE)
    },
    pilot = function() slice_sample_1d_cpp(median(x8), x8, 0.5, 1, 1, 5L, 4000L, -Inf, Inf)
  ),
  content = list(
    callback = "interval",
    coverage = function(b, boot = bm, eta = 1) {
      bootstrap_coverage_content_cpp(0.2, 0.8, 0.2, b, eta, boot, x8, 30L, 5L, 0.5)
    },
    calibrate = function(max_iter) {
      calibrate_eta_joint_content_cpp(x8, 0.2, 0.8, 0.2, 1, B, max_iter, 0, 1, 0.6, 0.5, 30L, 5L, FALSE)
    },
    pilot = function() NULL
  ),
  pair = list(
    callback = "interval",
    coverage = function(b, boot = bm, eta = 1) {
      bootstrap_coverage_quantile_cpp(0.2, 0.8, 0.2, b, eta, c(-0.5, 1), boot, 30L, 5L, 0.5)
    },
    calibrate = function(max_iter) {
      calibrate_eta_joint_quantile_cpp(x8, 0.2, 0.8, 0.2, 1, B, max_iter, 0, 1, 0.6, 0.5, 30L, 5L, FALSE)
    },
    pilot = function() sample_joint_quantile_cpp(x8, 0.2, 0.8, 1, 2000L, 500L, 0.5)
  )
)

test_error <- structure(class = c("pelmark_test_error", "error", "condition"),
                        list(message = "failure inside the callback", call = NULL))
no_names <- list(class = "Rcpp::index_out_of_bounds", message = "Object was created without names.")

# What each callback may do wrong, and the documented outcome. `never` is a
# result that covers nothing: missing limits must count exactly like it.
misbehaviours <- list(
  interval = list(
    list(label = "raises an R error", bad = function(...) stop(test_error), error = "same"),
    list(label = "returns NULL", bad = function(...) NULL, error = no_names),
    list(label = "returns a character vector", bad = function(...) c("0", "1"), error = no_names),
    list(label = "returns named character limits", bad = function(...) c(lower = "0", upper = "1"),
         error = list(class = "Rcpp::not_compatible",
                      message = "Not compatible with requested type: [type=character; target=double].")),
    list(label = "returns a list without names", bad = function(...) list(0, 1), error = no_names),
    list(label = "returns NA limits", bad = function(...) list(lower = NA_real_, upper = NA),
         never = function(...) list(lower = Inf, upper = -Inf))
  ),
  quantile = list(
    list(label = "raises an R error", bad = function(...) stop(test_error), error = "same"),
    list(label = "returns NULL", bad = function(...) NULL,
         error = list(class = "Rcpp::not_compatible",
                      message = "Not compatible with requested type: [type=NULL; target=double].")),
    list(label = "returns a character vector", bad = function(...) c("0", "1"),
         error = list(class = "Rcpp::not_compatible",
                      message = "Not compatible with requested type: [type=character; target=double].")),
    list(label = "returns a list without names", bad = function(...) list(0, 1),
         error = list(class = "Rcpp::not_compatible",
                      message = "Not compatible with requested type: [type=list; target=double].")),
    list(label = "returns NA limits", bad = function(...) c(NA_real_, NA_real_),
         never = function(...) c(Inf, -Inf))
  )
)

# Installs `fun` as the family's callback; returns the function that undoes it.
install_callback <- function(family, fun) {
  if (family$callback == "quantile") swap_global_quantile(fun) else swap_interval_fun(fun)
}
real_callback <- function(family) {
  if (family$callback == "quantile") stats::quantile else compute_two_sided_interval
}

# Runs `run` with the callback misbehaving at call k; returns the outcome and
# the random-number state afterwards.
run_misbehaving <- function(family, k, bad, run) {
  restore <- install_callback(family, misbehave_at(k, bad, real_callback(family)))
  on.exit(restore())
  set.seed(4)
  out <- tryCatch(run(), error = identity)
  list(out = out, seed = .Random.seed)
}

check_outcome <- function(got, reference_seed, m, label) {
  if (!is.null(m$error)) {
    err <- got$out
    expect_s3_class(err, "error")
    if (identical(m$error, "same")) {
      expect_identical(err, test_error, info = label)
      expect_false(inherits(err, "C++Error"), info = label)
    } else {
      expect_s3_class(err, m$error$class)
      expect_identical(conditionMessage(err), m$error$message, info = label)
    }
  }
  expect_identical(got$seed, reference_seed, info = label)
}

# Runs `run` with the callback misbehaving as `m` says at call k and checks
# the outcome. Missing limits count as not covered and change nothing else:
# the run equals one whose callback returns limits that cover nothing. Any
# other misbehaviour ends in its documented error, with the random-number
# state `error_seed()` (that of the draws made before the failure).
expect_misbehaving_run <- function(family, k, m, run, error_seed, label) {
  got <- run_misbehaving(family, k, m$bad, run)
  if (is.null(m$error)) {
    ref <- run_misbehaving(family, k, m$never, run)
    expect_false(inherits(got$out, "error"), info = label)
    expect_identical(got$out, ref$out, info = label)
    check_outcome(got, ref$seed, m, label)
  } else {
    check_outcome(got, error_seed(), m, label)
  }
}

test_that("coverage routines end as documented when a callback misbehaves", {
  for (name in names(families)) {
    family <- families[[name]]
    for (m in misbehaviours[[family$callback]]) {
      for (k in c(1L, B)) {
        label <- sprintf("%s coverage, callback %s at resample %d", name, m$label, k)
        # on an error, the draws made are those of the chains of resamples
        # 1 to k
        error_seed <- function() {
          set.seed(4)
          family$coverage(k)
          .Random.seed
        }
        expect_misbehaving_run(family, k, m, function() family$coverage(B),
                               error_seed, label)
      }
    }
  }
})

test_that("calibrations end as documented when a callback misbehaves", {
  for (name in names(families)) {
    family <- families[[name]]
    # the resamples the calibrations draw after their pilot run
    set.seed(4)
    family$pilot()
    boot <- resample_matrix(x8, B)
    # call 1 is the first resample of iteration 1; call B + 2 the second of
    # iteration 2
    for (k in c(1L, B + 2L)) {
      iteration <- (k - 1L) %/% B + 1L
      within <- k - (iteration - 1L) * B
      # reference: the iterations before, then the chains of the resamples
      # up to k at the eta those iterations reached
      set.seed(4)
      before <- family$calibrate(iteration - 1L)
      family$coverage(within, boot[, seq_len(within), drop = FALSE], before$final_eta)
      reference_seed <- .Random.seed
      for (m in misbehaviours[[family$callback]]) {
        label <- sprintf("%s calibration, callback %s at call %d", name, m$label, k)
        expect_misbehaving_run(family, k, m, function() family$calibrate(iteration),
                               function() reference_seed, label)
      }
    }
  }
})

test_that("the callbacks are back in place after the misbehaving runs", {
  expect_false(exists("quantile", envir = globalenv(), inherits = FALSE))
  expect_identical(get("compute_two_sided_interval", envir = asNamespace("pelmark")),
                   compute_two_sided_interval)
  expect_true(bindingIsLocked("compute_two_sided_interval", asNamespace("pelmark")))
})
