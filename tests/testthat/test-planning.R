# sample_size_needed(): the smallest samples at which the intervals exist.

test_that("sample_size_needed() gives the known sizes", {
  # Wilks's two-sided and one-sided tolerance sizes, and the median's
  # 1 - 2 * 0.5^n >= conf
  cases <- list(
    list(model = "tolerance", content = 0.9, conf = 0.9, side = "two.sided", n = 38),
    list(model = "tolerance", content = 0.95, conf = 0.9, side = "two.sided", n = 77),
    list(model = "tolerance", content = 0.9, conf = 0.95, side = "two.sided", n = 46),
    list(model = "tolerance", content = 0.95, conf = 0.95, side = "two.sided", n = 93),
    list(model = "tolerance", content = 0.99, conf = 0.95, side = "two.sided", n = 473),
    list(model = "tolerance", content = 0.99, conf = 0.99, side = "two.sided", n = 662),
    list(model = "tolerance", content = 0.95, conf = 0.95, side = "upper", n = 59),
    list(model = "tolerance", content = 0.95, conf = 0.95, side = "lower", n = 59),
    list(model = "tolerance", content = 0.9, conf = 0.9, side = "upper", n = 22),
    list(model = "tolerance", content = 0.99, conf = 0.95, side = "upper", n = 299),
    list(model = "quantile", tau = 0.5, conf = 0.95, side = "two.sided", n = 6),
    list(model = "quantile", tau = 0.5, conf = 0.99, side = "two.sided", n = 8),
    list(model = "quantile", tau = 0.9, conf = 0.95, side = "upper", n = 29),
    list(model = "quantile", tau = 0.9, conf = 0.95, side = "lower", n = 2)
  )
  for (cs in cases) {
    label <- paste(cs$model, cs$content, cs$tau, cs$conf, cs$side)
    args <- cs[setdiff(names(cs), "n")]
    out <- do.call(sample_size_needed, args)
    expect_identical(nrow(out), 1L, info = label)
    expect_identical(out$classical, cs$n, info = label)
    # the calibrations share the classical rule, one-sided limits included
    expect_identical(out$calibrated, cs$n, info = label)
  }
})

test_that("the sizes are where the classical interval and the calibration start to exist", {
  x_of <- function(n) seq_len(n) + sin(seq_len(n))
  cases <- list(
    list(model = "tolerance", level = 0.9, conf = 0.9,
         classical = function(x) classical_tolerance(x, 0.9, 0.9),
         calibrate = function(x) calibrate_tolerance(x, 0.9, 0.9,
             control = exact_control(B = 20, correct = FALSE))),
    list(model = "quantile", level = 0.8, conf = 0.95,
         classical = function(x) classical_quantile(x, 0.8, 0.95),
         calibrate = function(x) {
           calibrate_quantile(x, 0.8, 0.95,
                              control = exact_control(B = 20, correct = FALSE))
         }),
    list(model = "pair", level = c(0.2, 0.7), conf = 0.9,
         classical = function(x) classical_pair(x, c(0.2, 0.7), 0.9),
         calibrate = function(x) calibrate_pair(x, c(0.2, 0.7), 0.9,
                                                control = exact_control(
                                                  B = 20, correct = FALSE))),
    list(model = "tolerance", level = 0.9, conf = 0.9, side = "upper",
         classical = function(x) classical_tolerance(x, 0.9, 0.9, "upper"),
         calibrate = function(x) calibrate_tolerance(x, 0.9, 0.9,
                                                     side = "upper",
             control = exact_control(B = 20, correct = FALSE))))
  for (cs in cases) {
    args <- list(model = cs$model, conf = cs$conf,
                 side = if (is.null(cs$side)) "two.sided" else cs$side)
    args[[if (cs$model == "tolerance") "content" else "tau"]] <- cs$level
    n <- do.call(sample_size_needed, args)$classical
    expect_error(cs$classical(x_of(n - 1)), "must be a sample of at least",
                 info = cs$model)
    expect_error(cs$calibrate(x_of(n - 1)), "must be a sample of at least",
                 info = cs$model)
    expect_silent(cs$classical(x_of(n)))
    expect_s3_class(with_seed(1, cs$calibrate(x_of(n))),
                    "pelmark_calibration")
  }
  # one-sided: 1 - p^n reaches conf at n and not at n - 1
  n <- sample_size_needed("tolerance", content = 0.97, conf = 0.9,
                          side = "upper")$classical
  expect_gte(1 - 0.97^n, 0.9)
  expect_lt(1 - 0.97^(n - 1), 0.9)
})

test_that("sample_size_needed() crosses its levels and checks its arguments", {
  out <- sample_size_needed("tolerance", content = c(0.9, 0.95),
                            conf = c(0.9, 0.95))
  expect_identical(out$content, c(0.9, 0.95, 0.9, 0.95))
  expect_identical(out$conf, c(0.9, 0.9, 0.95, 0.95))
  expect_identical(out$classical, c(38, 77, 46, 93))
  pair <- sample_size_needed("pair", tau = c(0.1, 0.9), conf = 0.95)
  expect_identical(names(pair), c("model", "side", "tau_lower", "tau_upper",
                                  "conf", "classical", "calibrated"))
  cases <- list(
    list(a = list(model = "interval"), m = "`model` must be one of \"tolerance\", \"quantile\", \"pair\", not \"interval\"."),
    list(a = list(conf = c(0.9, 1)), m = "`conf` must be one or more numbers in (0, 1), not c(0.9, 1)."),
    list(a = list(content = numeric()), m = "`content` must be one or more numbers in (0, 1), not an empty numeric vector."),
    list(a = list(model = "quantile", tau = NA), m = "`tau` must be one or more numbers in (0, 1), not NA."),
    list(a = list(side = "both"), m = "`side` must be one of \"two.sided\", \"upper\", \"lower\", not \"both\"."),
    list(a = list(model = "pair", tau = 0.5), m = "`tau` must be two increasing numbers in (0, 1), not 0.5."),
    list(a = list(model = "pair", tau = c(0.1, 0.9), side = "upper"), m = "`side` must be \"two.sided\" for a pair of quantiles, not \"upper\".")
  )
  for (cs in cases) {
    expect_error(do.call(sample_size_needed, cs$a), cs$m, fixed = TRUE,
                 info = cs$m)
  }
})
