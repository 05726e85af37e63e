# Coverage studies and the classical distribution-free intervals.

# ---- classical intervals ----------------------------------------------------

test_that("classical quantile intervals follow the equal-tailed binomial rule", {
  # Textbook orders for the median, and a case where the lower tail cannot
  # reach its share and the upper limit moves out until the coverage does.
  known <- list(
    list(n = 20, tau = 0.5, conf = 0.95, order = c(6L, 15L)),
    list(n = 50, tau = 0.5, conf = 0.95, order = c(18L, 33L)),
    list(n = 7, tau = 0.1, conf = 0.5, order = c(1L, 4L))
  )
  for (k in known) {
    x <- seq_len(k$n) + 0.5
    iv <- classical_quantile(rev(x), k$tau, k$conf)
    label <- sprintf("n = %d, tau = %s", k$n, k$tau)
    expect_identical(attr(iv, "order"), k$order, info = label)
    expect_identical(unname(iv[1:2]), x[k$order], info = label)
  }
  # The rule on a grid, checked against sums of the binomial probabilities.
  # Where a tail cannot reach its share (P(K = 0) or P(K = n) above it),
  # that limit sits at the sample's edge and the other one is no further out
  # than the coverage or its own tail share requires.
  grid <- expand.grid(n = c(30, 50, 200), tau = c(0.1, 0.5, 0.9),
                      conf = c(0.9, 0.95))
  for (i in seq_len(nrow(grid))) {
    n <- grid$n[i]; tau <- grid$tau[i]; conf <- grid$conf[i]
    label <- sprintf("n = %d, tau = %s, conf = %s", n, tau, conf)
    iv <- classical_quantile(stats::rnorm(n), tau, conf)
    l <- attr(iv, "order")[1L]; u <- attr(iv, "order")[2L]
    half <- (1 - conf) / 2
    cover <- binom_between(l, u - 1, n, tau)
    expect_equal(attr(iv, "confidence"), cover, tolerance = 1e-12,
                 info = label)
    expect_gte(cover, conf)
    lower_reachable <- binom_between(0, 0, n, tau) <= half
    upper_reachable <- binom_between(n, n, n, tau) <= half
    # Each limit leaves at most its share outside.
    expect_true(binom_between(0, l - 1, n, tau) <= half || l == 1,
                info = label)
    expect_true(binom_between(u, n, n, tau) <= half || u == n, info = label)
    if (lower_reachable && upper_reachable) {
      # ... and no limit can move in without leaving more.
      expect_true(binom_between(0, l, n, tau) > half, info = label)
      expect_true(binom_between(u - 1, n, n, tau) > half, info = label)
    } else if (!lower_reachable) {
      expect_identical(l, 1L, info = label)
      expect_true(binom_between(l, u - 2, n, tau) < conf ||
                    binom_between(u - 1, n, n, tau) > half, info = label)
    } else {
      expect_identical(u, as.integer(n), info = label)
      expect_true(binom_between(l + 1, u - 1, n, tau) < conf ||
                    binom_between(0, l, n, tau) > half, info = label)
    }
  }
})

test_that("Wilks's tolerance interval takes the largest r reaching conf", {
  # At the smallest sizes the interval is the sample range, with the closed
  # form 1 - n p^(n-1) + (n-1) p^n.
  smallest <- list(c(38, 0.90), c(77, 0.95), c(388, 0.99))
  for (s in smallest) {
    n <- s[1L]; p <- s[2L]
    label <- sprintf("n = %d, content = %s", n, p)
    iv <- classical_tolerance(stats::rnorm(n), content = p, conf = 0.9)
    expect_identical(attr(iv, "order"), as.integer(c(1, n)), info = label)
    expect_equal(attr(iv, "confidence"),
                 1 - n * p^(n - 1) + (n - 1) * p^n, tolerance = 1e-10,
                 info = label)
    expect_error(classical_tolerance(stats::rnorm(n - 1), content = p,
                                     conf = 0.9),
                 sprintf("at least %d values", n), info = label)
  }
  # Larger samples: the content of [x_(r), x_(n+1-r)] is Beta(n + 1 - 2r, 2r),
  # which reaches p with probability P(Binomial(n, p) <= n - 2r).
  for (case in list(c(200, 0.9, 0.9), c(500, 0.95, 0.99), c(100, 0.5, 0.8))) {
    n <- case[1L]; p <- case[2L]; conf <- case[3L]
    label <- sprintf("n = %d, content = %s, conf = %s", n, p, conf)
    iv <- classical_tolerance(stats::rexp(n), content = p, conf = conf)
    r <- attr(iv, "order")[1L]
    expect_identical(attr(iv, "order")[2L], as.integer(n + 1 - r),
                     info = label)
    expect_gt(r, 1L)
    expect_equal(attr(iv, "confidence"), binom_between(0, n - 2 * r, n, p),
                 tolerance = 1e-10, info = label)
    expect_gte(attr(iv, "confidence"), conf)
    expect_lt(binom_between(0, n - 2 * (r + 1), n, p), conf)
  }
})

test_that("the pair interval's joint confidence is the trinomial probability", {
  # Brute force: sum the trinomial probabilities of the counts below q1
  # (a), between (b) and above (c) over the covering event a >= r and
  # a + b <= s - 1.
  trinomial <- function(n, tau, r, s) {
    total <- 0
    for (a in 0:n) for (b in 0:(n - a)) {
      if (a >= r && a + b <= s - 1) {
        total <- total + stats::dmultinom(
          c(a, b, n - a - b), prob = c(tau[1], tau[2] - tau[1], 1 - tau[2]))
      }
    }
    total
  }
  cases <- list(list(n = 30, tau = c(0.25, 0.75), conf = 0.9),
                list(n = 40, tau = c(0.1, 0.6), conf = 0.8),
                list(n = 15, tau = c(0.05, 0.5), conf = 0.5))
  for (k in cases) {
    label <- sprintf("n = %d, tau = %s", k$n, paste(k$tau, collapse = "/"))
    iv <- classical_pair(stats::rnorm(k$n), k$tau, k$conf)
    r <- attr(iv, "order")[1L]; s <- attr(iv, "order")[2L]
    expect_equal(attr(iv, "confidence"), trinomial(k$n, k$tau, r, s),
                 tolerance = 1e-10, info = label)
    expect_gte(attr(iv, "confidence"), k$conf)
    # Bonferroni: each side misses with probability at most (1 - conf)/2,
    # unless it is already at the sample's edge.
    half <- (1 - k$conf) / 2
    if (r > 1) {
      expect_true(binom_between(0, r - 1, k$n, k$tau[1]) <= half,
                  info = label)
    }
    expect_true(s == k$n || binom_between(s, k$n, k$n, k$tau[2]) <= half,
                info = label)
  }
})

# ---- validation -------------------------------------------------------------

test_that("coverage_study() refuses bad input before any draw", {
  skip_if_no_study_packages()
  bad <- list(
    list(args = list(n = 20, model = "tolerance", content = 0.9, conf = 0.9),
         msg = "`n` must be at least 38 for a tolerance interval"),
    list(args = list(n = 30, model = "median"),
         msg = "`model` must be one of"),
    list(args = list(n = 30, distribution = "cauchy"),
         msg = "`distribution` must be one of \"normal\""),
    list(args = list(n = 30, model = "tolerance",
                     distribution = list(r = stats::rnorm,
                                         q = stats::qnorm)),
         msg = "list with the functions `r` and `p`"),
    list(args = list(n = 30, control = list(B = 100)),
         msg = "`control` must be NULL or the result of exact_control\\(\\) \\(method = \"exact\"\\), not a list of length 1"),
    list(args = list(n = 30, control = recursion_control(B = 20)),
         msg = "`control` must be the result of exact_control\\(\\) with method = \"exact\", not one made by recursion_control\\(\\)"),
    list(args = list(n = 30, method = "mcmc", control = exact_control()),
         msg = "`control` must be the result of recursion_control\\(\\) with method = \"mcmc\""),
    list(args = list(n = 30, methods = "bayes"),
         msg = "`methods` must be \"calibrated\", \"classical\" or both"),
    list(args = list(n = 30, competitors = list(function(x) range(x))),
         msg = "`competitors` must be a list of functions with distinct"),
    list(args = list(n = 30, seed = 1.5),
         msg = "`seed` must be NULL or a single whole number, not 1.5"),
    list(args = list(n = 30, reps = 0),
         msg = "`reps` must be a single positive whole number, not 0"),
    list(args = list(n = 30, model = "pair", tau = c(0.7, 0.2)),
         msg = "`tau` must be two increasing numbers in \\(0, 1\\)")
  )
  set.seed(99)
  before <- .Random.seed
  for (b in bad) {
    expect_error(do.call(coverage_study, b$args), b$msg, info = b$msg)
    expect_identical(.Random.seed, before, info = b$msg)
  }
})

test_that("a missing future package is named with the command to install it", {
  # future itself is named too when it is not installed
  missing <- c(if (!requireNamespace("future", quietly = TRUE)) "future",
               "no.such.pkg.pelmark")
  expect_error(
    pelmark:::require_study_packages(c("future", "no.such.pkg.pelmark")),
    paste0("needs the package", if (length(missing) > 1L) "s", " ",
           paste(missing, collapse = ", "), "\\..*",
           "install.packages\\(c\\(",
           paste0("\"", missing, "\"", collapse = ", "), "\\)\\)"))
})

# ---- the study machinery on known answers ----------------------------------

test_that("classical coverage agrees with its exact value within 3 SE", {
  skip_if_no_study_packages()
  cases <- list(
    list(model = "quantile", distribution = "normal", n = 20, tau = 0.5,
         conf = 0.95),
    list(model = "quantile", distribution = "exponential", n = 50,
         tau = 0.9, conf = 0.9),
    list(model = "tolerance", distribution = "t3", n = 38, content = 0.9,
         conf = 0.9),
    list(model = "tolerance", distribution = "lognormal", n = 120,
         content = 0.9, conf = 0.95),
    list(model = "pair", distribution = "exponential", n = 50,
         tau = c(0.25, 0.75), conf = 0.9)
  )
  reps <- 400
  for (k in cases) {
    label <- paste(k$model, k$distribution, k$n)
    st <- do.call(coverage_study,
                  c(k, list(reps = reps, methods = "classical", seed = 11)))
    s <- st$summary
    p <- s$exact
    expect_gte(p, k$conf)
    expect_lt(abs(s$coverage - p), 3 * sqrt(p * (1 - p) / reps))
    expect_identical(s$reps, as.integer(reps), info = label)
    expect_identical(s$verdict == "undercovers", FALSE, info = label)
    r <- st$replicates
    expect_equal(s$coverage, mean(r$covered), info = label)
    expect_equal(s$se, sqrt(s$coverage * (1 - s$coverage) / reps),
                 info = label)
    expect_equal(s$median_length, stats::median(r$upper - r$lower),
                 info = label)
  }
})

test_that("each model scores its own true target", {
  skip_if_no_study_packages()
  q <- stats::qnorm
  cases <- list(
    list(model = "quantile", tau = 0.3, fun = function(x) q(0.3) + c(-1, 1) / 100,
         covered = TRUE),
    list(model = "quantile", tau = 0.3, fun = function(x) q(0.3) + c(1, 2) / 100,
         covered = FALSE),
    list(model = "quantile", tau = 0.3, fun = function(x) q(0.3) - c(2, 1) / 100,
         covered = FALSE),
    list(model = "pair", tau = c(0.2, 0.7),
         fun = function(x) q(c(0.2, 0.7)) + c(-1, 1) / 100, covered = TRUE),
    list(model = "pair", tau = c(0.2, 0.7),
         fun = function(x) q(c(0.2, 0.7)) + c(1, 1) / 100, covered = FALSE),
    list(model = "pair", tau = c(0.2, 0.7),
         fun = function(x) q(c(0.2, 0.7)) - c(1, 1) / 100, covered = FALSE),
    list(model = "tolerance", content = 0.9,
         fun = function(x) q(c(0.03, 0.95)), covered = TRUE, share = 0.92),
    list(model = "tolerance", content = 0.9,
         fun = function(x) q(c(0.06, 0.94)), covered = FALSE, share = 0.88),
    list(model = "tolerance", content = 0.9,
         fun = function(x) q(c(0.01, 0.89)), covered = FALSE, share = 0.88)
  )
  for (i in seq_along(cases)) {
    k <- cases[[i]]
    label <- sprintf("case %d (%s)", i, k$model)
    args <- list(n = 100, model = k$model, conf = 0.9, reps = 3,
                 methods = character(), competitors = list(fixed = k$fun),
                 seed = 1)
    if (!is.null(k$tau)) args$tau <- k$tau
    if (!is.null(k$content)) args$content <- k$content
    st <- do.call(coverage_study, args)
    expect_identical(st$replicates$covered, rep(k$covered, 3), info = label)
    if (k$model == "tolerance") {
      expect_equal(st$replicates$content, rep(k$share, 3), info = label)
      expect_equal(st$summary$mean_content, k$share, info = label)
    } else {
      expect_identical(st$target, q(k$tau), info = label)
    }
  }
})

test_that("a miscalibrated interval is reported as undercovering", {
  skip_if_no_study_packages()
  # A 50% order-statistic interval presented as a 95% one.
  narrow <- function(x) classical_quantile(x, tau = 0.5, conf = 0.5)
  exact <- attr(narrow(stats::rnorm(30)), "confidence")
  st <- coverage_study(n = 30, model = "quantile", distribution = "t3",
                       conf = 0.95, reps = 200, methods = "classical",
                       competitors = list(narrow = narrow), seed = 3)
  s <- st$summary
  expect_identical(s$method, c("classical", "narrow"))
  expect_identical(s$verdict, c("nominal", "undercovers"))
  expect_lt(abs(s$coverage[2] - exact), 3 * sqrt(exact * (1 - exact) / 200))
  # The two methods saw the same data sets.
  r <- st$replicates
  expect_true(all(r$lower[r$method == "narrow"] >=
                    r$lower[r$method == "classical"]))
  expect_output(print(st), "narrow .*undercovers")
})

test_that("a calibration held far from its target undercovers and is flagged", {
  skip_if_no_study_packages()
  # One iteration from a learning rate a thousand times too large: the
  # intervals are tiny and the recursion stops at max_iter. (An odd n: with
  # an even one the check loss of the median is flat between the two middle
  # observations, and so is the posterior, whatever the learning rate.)
  frozen <- recursion_control(eta_init = 1000, max_iter = 1, gain = 1,
                              B = study_fast$B,
                              n_samples = study_fast$n_samples,
                              burn_in = study_fast$burn_in,
                              n_draws = study_fast$n_draws)
  st <- coverage_study(n = 31, model = "quantile", distribution = "normal",
                       conf = 0.9, reps = 10, control = frozen, seed = 5,
                       method = "mcmc")
  s <- st$summary
  cal <- s[s$method == "calibrated", ]
  expect_identical(cal$verdict, "undercovers")
  expect_identical(cal$converged, 0)
  expect_lt(cal$median_length, s$median_length[s$method == "classical"] / 20)
  r <- st$replicates[st$replicates$method == "calibrated", ]
  expect_true(all(grepl("did not converge", r$warning)))
  expect_identical(r$iterations, rep(1L, 10))
  expect_equal(st$settings$eta_init, 1000)
  expect_identical(st$settings$B, study_fast$B)
})

# ---- reproducibility ---------------------------------------------------------

test_that("a study is reproducible from its seed, sequentially and on two workers", {
  skip_if_no_study_packages()
  args <- list(n = 38, model = "tolerance", content = 0.9, conf = 0.9,
               distribution = "exponential", reps = 6, control = study_fast,
               method = "mcmc")
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  seq1 <- do.call(coverage_study, c(args, seed = 42))
  expect_identical(seq1$plan$strategy, "sequential")
  expect_identical(seq1$summary$reps, c(6L, 6L))
  expect_identical(study_results(do.call(coverage_study, c(args, seed = 42))),
                   study_results(seq1))
  other <- do.call(coverage_study, c(args, seed = 43))
  expect_false(identical(other$replicates$lower, seq1$replicates$lower))
  # The data sets depend on the seed only, not on the methods run.
  alone <- do.call(coverage_study,
                   c(args, seed = 42, methods = "classical"))$replicates
  both <- seq1$replicates[seq1$replicates$method == "classical", ]
  rownames(both) <- NULL
  alone$time <- both$time <- NULL
  expect_identical(alone, both)
  # seed = NULL: the streams come from set.seed().
  set.seed(7)
  a <- do.call(coverage_study, args)
  set.seed(7)
  b <- do.call(coverage_study, args)
  expect_identical(study_results(a), study_results(b))

  # Two worker processes load the installed package.
  installed <- find.package("pelmark", lib.loc = .libPaths(), quiet = TRUE)
  has_study <- length(installed) &&
    any(grepl("coverage_study",
              readLines(file.path(installed[1], "NAMESPACE"))))
  skip_if_not(has_study, "the installed pelmark predates coverage_study()")
  future::plan(future::multisession, workers = 2)
  par1 <- do.call(coverage_study, c(args, seed = 42))
  expect_identical(par1$plan, list(strategy = "multisession", workers = 2L))
  expect_identical(study_results(par1), study_results(seq1))
  set.seed(7)
  c2 <- do.call(coverage_study, args)
  expect_identical(study_results(c2), study_results(a))
})

# ---- candidates and the added populations ----------------------------------------

test_that("every candidate runs on the same data sets as the calibrated method", {
  skip_if_no_study_packages()
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  fast <- exact_control(B = 100, n_outer = 10, n_inner = 20, n_draws = 100)
  plain <- exact_control(B = 100, n_outer = 10, n_inner = 20, n_draws = 100,
                         correct = FALSE)
  candidates <- list(plain = list(control = plain),
                     m_out_of_n = list(bootstrap = "m_out_of_n",
                                       control = plain),
                     smoothed = list(bootstrap = "smoothed", control = plain),
                     tail = list(bootstrap = "tail", control = plain),
                     tail_corr = list(bootstrap = "tail"))
  args <- list(n = 40, model = "tolerance", content = 0.8, conf = 0.9,
               distribution = "lognormal", reps = 4, control = fast,
               seed = 5)
  st <- do.call(coverage_study, c(args, list(candidates = candidates)))
  expect_identical(st$summary$method,
                   c("calibrated", "classical", names(candidates)))
  expect_identical(st$summary$reps, rep(4L, 7))
  expect_identical(st$summary$failed, rep(0L, 7))
  r <- st$replicates
  # a candidate starts from the state right after its data set, as the
  # calibrated method does: `plain` is the calibrated method uncorrected
  args$control <- plain
  alone <- do.call(coverage_study, args)
  args$control <- fast
  cal <- alone$replicates[alone$replicates$method == "calibrated", ]
  expect_identical(r$lower[r$method == "plain"], cal$lower)
  expect_identical(r$upper[r$method == "plain"], cal$upper)
  # the candidates' rows have a calibration's columns and are scored
  cand <- r[r$method %in% names(candidates), ]
  expect_true(all(cand$eta > 0))
  expect_identical(cand$at_floor, rep(FALSE, nrow(cand)))
  expect_equal(cand$covered, cand$content >= 0.8)
  # a candidate's rows do not depend on the other candidates
  one <- do.call(coverage_study,
                 c(args, list(methods = character(),
                              candidates = candidates["tail"])))
  expect_identical(one$replicates$lower, r$lower[r$method == "tail"])

  # two workers give the same replications
  installed <- find.package("pelmark", lib.loc = .libPaths(), quiet = TRUE)
  has_candidates <- length(installed) &&
    "candidates" %in% names(formals(
      getExportedValue("pelmark", "coverage_study")))
  skip_if_not(has_candidates, "the installed pelmark has no candidates")
  future::plan(future::multisession, workers = 2)
  par <- do.call(coverage_study, c(args, list(candidates = candidates)))
  expect_identical(par$plan$workers, 2L)
  expect_identical(study_results(par), study_results(st))
})

test_that("candidates are checked", {
  skip_if_no_study_packages()
  base <- list(n = 30, model = "quantile", reps = 2)
  cases <- list(
    list(candidates = list(list(bootstrap = "tail")), info = "no name"),
    list(candidates = list(classical = list()), info = "a method's name"),
    list(candidates = list(a = "tail"), info = "not a list of arguments"),
    list(candidates = list(a = list(FALSE)), info = "unnamed argument"),
    list(candidates = "tail", info = "not a list")
  )
  for (k in cases) {
    expect_error(do.call(coverage_study, c(base, list(candidates =
                                                         k$candidates))),
                 "`candidates` must be a", info = k$info)
  }
  expect_error(coverage_study(n = 30, reps = 2,
                              competitors = list(a = function(x) c(0, 1)),
                              candidates = list(a = list())),
               "`candidates` must be a list of named argument lists")
})

test_that("the added populations and the rounded one's content", {
  skip_if_no_study_packages()
  pops <- pelmark:::study_distributions()
  expect_true(all(c("gamma2", "t2", "uniform", "rounded") %in% names(pops)))
  r <- pops$rounded
  # multiples of 0.5 with normal masses; the content counts the mass at L
  expect_equal(r$content(-0.5, 0.5), pnorm(0.75) - pnorm(-0.75))
  expect_equal(r$content(-0.4, 0.4), pnorm(0.25) - pnorm(-0.25))
  expect_equal(r$content(0.1, 0.4), 0)
  expect_equal(r$q(c(0.5, pnorm(0.25), pnorm(0.25) + 1e-9)), c(0, 0, 0.5))
  expect_equal(r$p(0.4), pnorm(0.25))
  set.seed(1)
  expect_true(all(r$r(100) %% 0.5 == 0))
  for (nm in c("gamma2", "t2", "uniform")) {
    expect_equal(pops[[nm]]$p(pops[[nm]]$q(0.3)), 0.3, info = nm)
  }
  # a study of the rounded population scores contents with its masses
  st <- coverage_study(n = 40, model = "tolerance", content = 0.8,
                       conf = 0.9, distribution = "rounded", reps = 3,
                       methods = character(),
                       competitors = list(fixed = function(x) c(-1, 1)),
                       seed = 2)
  expect_equal(st$replicates$content, rep(pnorm(1.25) - pnorm(-1.25), 3))
})

# ---- print and plot -------------------------------------------------------------

test_that("print shows the design and one line per method; plot draws to a file", {
  skip_if_no_study_packages()
  st <- coverage_study(n = 40, model = "quantile", distribution = "exponential",
                       tau = 0.5, conf = 0.9, reps = 4, control = study_fast,
                       method = "mcmc",
                       seed = 2)
  out <- capture.output(print(st))
  expect_match(out[1], "Coverage study: 90% interval for the 0.5-quantile")
  expect_match(out[1], format(log(2), digits = 4), fixed = TRUE)
  expect_match(out[2], "exponential data, n = 40; 4 replications; seed 2")
  header <- grep("method", out, value = TRUE)
  expect_match(header, "method +coverage +SE +verdict")
  cal <- grep("^ *calibrated", out, value = TRUE)
  cls <- grep("^ *classical", out, value = TRUE)
  expect_length(cal, 1L)
  expect_length(cls, 1L)
  expect_match(cls, formatC(st$summary$coverage[2], digits = 3,
                            format = "fg", flag = "#"), fixed = TRUE)
  expect_identical(as.data.frame(st), st$summary)

  tol <- coverage_study(n = 38, model = "tolerance", conf = 0.9, reps = 2,
                        methods = "classical", seed = 2)
  expect_output(print(tol), "mean content")

  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 800, height = 400)
  before <- graphics::par("mfrow", "mar")
  expect_identical(plot(st), st)
  after <- graphics::par("mfrow", "mar")
  grDevices::dev.off()
  expect_identical(after, before)
  expect_gt(file.size(file), 1000)
  unlink(file)
})
