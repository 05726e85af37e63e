# Argument generators and result contracts for the boundary fuzzer
# (test-fuzz.R).  A case is a routine, a full list of .Call arguments and a
# way of treating warnings; cases are drawn from a seed, so case i of seed s
# is the same on every run. The baseline calls run on x6 and bm6
# (helper-data.R).

# Parameter kinds and a valid, quick baseline call of each routine.
fuzz_routines <- list(
  slice_sample_1d_cpp = list(
    kinds = c(q0 = "dbl", x = "vec", tau = "dbl", eta = "dbl", w = "dbl", m = "int",
              n_samples = "int", lower_bound = "dbl", upper_bound = "dbl"),
    base = list(0, x6, 0.5, 1, 1, 5L, 20L, -Inf, Inf)),
  bootstrap_coverage_cpp = list(
    kinds = c(tau = "dbl", alpha = "dbl", B = "int", eta = "dbl", theta_hat = "dbl",
              boot_mat = "mat", n_samples = "int", burn_in = "int", w = "dbl", m = "int"),
    base = list(0.5, 0.1, 2L, 1, 0, bm6, 20L, 5L, 1, 5L)),
  calibrate_eta_cpp = list(
    kinds = c(x = "vec", tau = "dbl", alpha = "dbl", eta_init = "dbl", B = "int",
              max_iter = "int", tol = "dbl", gain = "dbl", decay = "dbl", n_samples = "int",
              burn_in = "int", w = "dbl", m = "int", verbose = "bool"),
    base = list(x6, 0.5, 0.1, 1, 2L, 2L, 0.01, 1, 0.6, 20L, 5L, 1, 5L, FALSE)),
  sample_joint_cpp = list(
    kinds = c(x = "vec", tau_lower = "dbl", tau_upper = "dbl", eta = "dbl",
              n_samples = "int", burn_in = "int", proposal_sd = "dbl"),
    base = list(x6, 0.1, 0.9, 1, 20L, 5L, 0.5)),
  bootstrap_coverage_content_cpp = list(
    kinds = c(tau_lower = "dbl", tau_upper = "dbl", alpha = "dbl", B = "int", eta = "dbl",
              boot_mat = "mat", x_ref = "vec", n_samples = "int", burn_in = "int",
              proposal_sd = "dbl"),
    base = list(0.1, 0.9, 0.1, 2L, 1, bm6, x6, 20L, 5L, 0.5)),
  calibrate_eta_joint_content_cpp = list(
    kinds = c(x = "vec", tau_lower = "dbl", tau_upper = "dbl", alpha = "dbl",
              eta_init = "dbl", B = "int", max_iter = "int", tol = "dbl", gain = "dbl",
              decay = "dbl", proposal_sd = "dbl", n_samples = "int", burn_in = "int",
              verbose = "bool"),
    base = list(x6, 0.1, 0.9, 0.1, 1, 2L, 2L, 0.01, 1, 0.6, 0.5, 20L, 5L, FALSE)),
  sample_joint_quantile_cpp = list(
    kinds = c(x = "vec", tau_lower = "dbl", tau_upper = "dbl", eta = "dbl",
              n_samples = "int", burn_in = "int", proposal_sd = "dbl"),
    base = list(x6, 0.1, 0.9, 1, 20L, 5L, 0.5)),
  bootstrap_coverage_quantile_cpp = list(
    kinds = c(tau_lower = "dbl", tau_upper = "dbl", alpha = "dbl", B = "int", eta = "dbl",
              theta_hat = "vec", boot_mat = "mat", n_samples = "int", burn_in = "int",
              proposal_sd = "dbl"),
    base = list(0.1, 0.9, 0.1, 2L, 1, c(-1, 1), bm6, 20L, 5L, 0.5)),
  calibrate_eta_joint_quantile_cpp = list(
    kinds = c(x = "vec", tau_lower = "dbl", tau_upper = "dbl", alpha = "dbl",
              eta_init = "dbl", B = "int", max_iter = "int", tol = "dbl", gain = "dbl",
              decay = "dbl", proposal_sd = "dbl", n_samples = "int", burn_in = "int",
              verbose = "bool"),
    base = list(x6, 0.1, 0.9, 0.1, 1, 2L, 2L, 0.01, 1, 0.6, 0.5, 20L, 5L, FALSE))
)

# Value pools.  Scalars: every R type, lengths 0 to 3, the special values,
# and values just outside the valid ranges (tau and alpha beyond [0, 1],
# counts beyond the int range).
fuzz_pools <- local({
  imax <- .Machine$integer.max
  large <- fixed_sample(2000, seed = 11)
  scalars <- list(
    NULL, logical(0), TRUE, FALSE, NA, c(TRUE, FALSE),
    0L, 1L, 2L, 3L, -1L, -2L, NA_integer_, imax, -imax, 1:2, integer(0),
    0, -0, 0.5, 1, 2.9, -1, -0.5, 1e-9, 1 + 1e-9, -1e-9, 0.999999999,
    NA_real_, NaN, Inf, -Inf, 1e308, -1e308, .Machine$double.xmax, 5e-324, 1e-300,
    1e15, 2^31, -2^31 - 1, 1e10, imax + 0.5, c(0.1, 0.9), numeric(0),
    1 + 0i, 2 + 3i, NA_complex_, complex(0), as.raw(3), as.raw(0),
    "a", "1", NA_character_, character(0),
    list(), list(1), list(1, 2), list(a = 1),
    factor("a"), matrix(1), matrix(1:2, 1), data.frame(a = 1), data.frame(),
    quote(sym), function(x) x, new.env(), as.Date("2020-01-01")
  )
  vectors <- list(
    numeric(0), 0, 1, c(1, 2), x6, large, large * 1e300, rev(large),
    c(1, NA), c(NaN, 1, 2), c(Inf, 1), c(-Inf, Inf), c(1, 2, -Inf), rep(0, 5),
    rep(1.7e308, 4), c(1.7e308, 1.79e308, -1.7e308), 1e15 + (1:5) / 10,
    1e-310 * (1:5), 5e-324 * c(1, 2, 3), c(-5e-324, 5e-324),
    1:5, c(-imax, imax), c(TRUE, FALSE, NA), complex(real = 1:3, imaginary = 1),
    c("a", "b"), list(1, 2), NULL, matrix(1:6, 3), array(1:8, c(2, 2, 2)),
    data.frame(a = 1:3), factor(1:3), setNames(x6, letters[1:6]),
    as.raw(1:3), structure(x6, class = "myclass"), c(0.1, 0.9), -1
  )
  m <- function(v, nr) matrix(v, nrow = nr)
  matrices <- list(
    bm6, m(1:12, 6), m(numeric(0), 0), matrix(numeric(0), 0, 2),
    matrix(numeric(0), 6, 0), matrix(1, 1, 1), matrix(5, 1, 3),
    replace(bm6, 3, NA), replace(bm6, 8, Inf), replace(bm6, 1, NaN),
    matrix(large, ncol = 2), matrix(large[1:10] * 1e307, ncol = 2),
    matrix(1e15 + 1:12 / 10, 6), matrix(1e-310 * 1:12, 6), matrix(0, 6, 2),
    m(as.complex(1:4), 2), m(c(TRUE, FALSE, NA, TRUE), 2), m(letters[1:4], 2),
    array(1:8, c(2, 2, 2)), x6, data.frame(a = 1:3, b = 4:6), list(1, 2), NULL,
    structure(1:4, dim = c(2L, 2L), dimnames = list(NULL, c("a", "b"))),
    matrix(x6, 6, 20)
  )
  list(dbl = scalars, int = scalars, bool = scalars, vec = vectors, mat = matrices)
})

# The cases of one seed. A case mutates one to three arguments of a
# routine's baseline (three cases in four) or draws every argument afresh;
# warnings are muffled (most cases), turned into an exit by a tryCatch
# handler, or made errors by options(warn = 2); one case in four runs the
# samplers' plain path (options(pelmark.plain = TRUE)) instead of the fast one.
fuzz_cases <- function(n, seed) {
  names_all <- names(fuzz_routines)
  pick <- function(kind) {
    pool <- if (stats::runif(1) < 0.85) fuzz_pools[[kind]] else
      fuzz_pools[[sample(names(fuzz_pools), 1)]]
    pool[sample.int(length(pool), 1)]   # a list of one element (may be NULL)
  }
  with_seed(seed, lapply(seq_len(n), function(i) {
    routine <- names_all[(i - 1) %% length(names_all) + 1]
    routine_info <- fuzz_routines[[routine]]
    args <- routine_info$base
    kinds <- unname(routine_info$kinds)
    changed <- if (stats::runif(1) < 0.75) {
      sample.int(length(args), sample(1:3, 1))
    } else {
      seq_along(args)
    }
    for (j in changed) args[j] <- pick(kinds[j])
    mode <- sample(c("muffle", "exit", "error"), 1, prob = c(0.8, 0.1, 0.1))
    plain <- stats::runif(1) < 0.25
    list(index = i, routine = routine, args = args, changed = changed, mode = mode,
         plain = plain)
  }))
}

# A short text naming a case, for failure messages.
fuzz_describe <- function(case, seed) {
  kinds <- names(fuzz_routines[[case$routine]]$kinds)
  shown <- vapply(case$changed, function(j) {
    v <- case$args[[j]]
    text <- paste(deparse(v, width.cutoff = 60L, nlines = 1L), collapse = "")
    if (length(v) > 6) text <- sprintf("<%s of length %d>", class(v)[1], length(v))
    paste0(kinds[j], " = ", text)
  }, character(1))
  sprintf("case %d (seed %d, replay with PELMARK_FUZZ_SEED=%d PELMARK_FUZZ_CASE=%d): %s(%s) [warnings: %s; %s path]",
          case$index, seed, seed, case$index, case$routine,
          paste(shown, collapse = ", "), case$mode, if (case$plain) "plain" else "fast")
}

# The converted value of a scalar argument, as the entry function sees it
# (only used once the call has succeeded, so the argument converted).
fuzz_scalar <- function(a, target = as.double) {
  suppressWarnings(target(if (is.complex(a)) Re(a) else a))
}

# Contract of a returned value; returns the problems found (none is fine).
fuzz_check_value <- function(case, v) {
  a <- case$args
  problems <- character()
  need <- function(ok, what) if (!isTRUE(ok)) problems <<- c(problems, what)
  # NaN and NA (a NaN that carries R's NA payload) both count as missing
  probability <- function(p) length(p) == 1 && is.double(p) && (is.na(p) || (p >= 0 && p <= 1))
  history_ok <- function(h, eta_init) {
    is.double(h) && length(h) >= 1 && identical(h[1], fuzz_scalar(eta_init)) &&
      all(is.na(h[-1]) | h[-1] > 0)
  }
  switch(case$routine,
    slice_sample_1d_cpp = {
      need(is.double(v) && is.null(attributes(v)), "a plain double vector")
      need(length(v) == fuzz_scalar(a[[7]], as.integer), "n_samples values")
      need(all(is.finite(v)), "finite draws")
      lb <- fuzz_scalar(a[[8]]); ub <- fuzz_scalar(a[[9]])
      need(all(v >= lb & v <= ub), "draws inside the bounds")
    },
    sample_joint_cpp = , sample_joint_quantile_cpp = {
      need(is.double(v) && identical(names(attributes(v)), "dim"), "a plain double matrix")
      need(identical(dim(v), c(fuzz_scalar(a[[5]], as.integer), 2L)), "n_samples x 2")
      ok <- is.finite(v[, 1]) & is.finite(v[, 2])
      need(all(v[ok, 2] >= v[ok, 1]), "upper column at or above the lower one")
    },
    bootstrap_coverage_cpp = , bootstrap_coverage_content_cpp = ,
    bootstrap_coverage_quantile_cpp = {
      need(is.null(attributes(v)), "no attributes")
      need(probability(v), "a coverage in [0, 1] or NaN")
    },
    calibrate_eta_cpp = {
      need(identical(names(v), c("final_eta", "final_coverage", "eta_history")), "the three names")
      need(history_ok(v$eta_history, a[[4]]), "a history from eta_init with positive or NaN values")
      need(identical(v$final_eta, v$eta_history[length(v$eta_history)]), "final_eta = last history value")
      need(length(v$eta_history) <= max(1, fuzz_scalar(a[[6]], as.integer) + 1), "at most max_iter + 1 values")
      need(probability(v$final_coverage), "a coverage in [0, 1] or NaN")
    },
    calibrate_eta_joint_content_cpp = {
      need(identical(names(v), c("final_eta", "final_coverage")), "the two names")
      need(is.double(v$final_eta) && length(v$final_eta) == 1, "a single final_eta")
      need(probability(v$final_coverage), "a coverage in [0, 1] or NaN")
    },
    calibrate_eta_joint_quantile_cpp = {
      need(identical(names(v), c("final_eta", "final_coverage", "eta_history", "theta_hat_vec")),
           "the four names")
      need(history_ok(v$eta_history, a[[5]]), "a history from eta_init with positive or NaN values")
      need(identical(v$final_eta, v$eta_history[length(v$eta_history)]), "final_eta = last history value")
      need(is.double(v$theta_hat_vec) && length(v$theta_hat_vec) == 2, "a reference pair")
      need(probability(v$final_coverage), "a coverage in [0, 1] or NaN")
    }
  )
  problems
}

# Errors and warnings that no call may end with.
fuzz_forbidden <- paste(c("c\\+\\+ exception \\(unknown reason\\)", "C stack usage",
                          "stack imbalance", "protect\\(\\)", "nested too deeply",
                          "segfault", "Internal error"), collapse = "|")

# The work done in the child for one case: the call, with its warnings
# treated as the case says, then checks that the arguments are unchanged and
# that the package still draws and saves random numbers as before.
fuzz_child <- function(case, probe_reference) {
  force(case)
  function() {
    args <- case$args
    # deep copies of the data; environments and functions are compared by
    # identity
    snapshot <- lapply(args, function(a) {
      if (is.environment(a) || is.function(a)) a else unserialize(serialize(a, NULL))
    })
    warnings <- character()
    call <- function() {
      do.call(.Call, c(list(paste0("_pelmark_", case$routine)), unname(args),
                       list(PACKAGE = "pelmark")))
    }
    attempt <- function() {
      tryCatch({
        v <- call()
        list(kind = "value", problems = fuzz_check_value(case, v))
      }, error = function(e) {
        list(kind = "error", class = class(e), message = conditionMessage(e))
      })
    }
    if (case$plain) options(pelmark.plain = TRUE)
    set.seed(case$index)
    outcome <- switch(case$mode,
      muffle = withCallingHandlers(attempt(), warning = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
      }),
      exit = tryCatch(attempt(), warning = function(w) {
        list(kind = "warning", message = conditionMessage(w))
      }),
      error = {
        old <- options(warn = 2)
        on.exit(options(old))
        attempt()
      })
    options(pelmark.plain = NULL)
    set.seed(1)
    probe <- .Call("_pelmark_slice_sample_1d_cpp", 0, c(1, 2, 3), 0.5, 1, 1, 3L, 4L,
                   -Inf, Inf, PACKAGE = "pelmark")
    list(outcome = outcome, warnings = warnings,
         intact = identical(snapshot, args),
         probe_ok = identical(list(probe, .Random.seed), probe_reference))
  }
}

# Problems with a child's report (none is fine).
fuzz_judge <- function(report) {
  if (report$status %in% c("crashed", "hung")) return(paste("the child", report$status))
  if (report$status == "interrupted") return(character())
  r <- report$value
  problems <- character()
  out <- r$outcome
  if (out$kind == "value" && length(out$problems))
    problems <- c(problems, paste("result:", out$problems))
  if (out$kind == "error" && !"error" %in% out$class)
    problems <- c(problems, "an error condition without class error")
  if (!is.null(out$message) && grepl(fuzz_forbidden, out$message))
    problems <- c(problems, paste("ended with:", out$message))
  bad_warnings <- grep(fuzz_forbidden, r$warnings, value = TRUE)
  if (length(bad_warnings)) problems <- c(problems, paste("warned:", bad_warnings))
  if (!isTRUE(r$intact)) problems <- c(problems, "an argument was modified")
  if (!isTRUE(r$probe_ok)) problems <- c(problems, "a later call no longer draws as before")
  problems
}
