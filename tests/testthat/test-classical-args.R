# The classical intervals take what the calibrations take: missing values
# dropped with na.rm = TRUE, and several quantile levels in one call.

test_that("the classical intervals drop missing values with na.rm = TRUE", {
  x <- ui_data(80, "exponential", seed = 50)
  xna <- append(x, c(NA, NaN), after = 10)
  cases <- list(
    list(fun = classical_quantile, args = list(tau = 0.3, conf = 0.9),
         info = "quantile"),
    list(fun = classical_quantile,
         args = list(tau = c(0.2, 0.8), conf = 0.9, side = "lower"),
         info = "quantile, two lower bounds"),
    list(fun = classical_tolerance, args = list(content = 0.8, conf = 0.9),
         info = "tolerance"),
    list(fun = classical_pair, args = list(tau = c(0.2, 0.7), conf = 0.9),
         info = "pair")
  )
  for (cs in cases) {
    expect_error(do.call(cs$fun, c(list(xna), cs$args)),
                 "1 NA, 1 NaN (first at position 11); `na.rm = TRUE` drops missing values.",
                 fixed = TRUE, info = cs$info)
    expect_identical(do.call(cs$fun, c(list(xna, na.rm = TRUE), cs$args)),
                     do.call(cs$fun, c(list(x), cs$args)), info = cs$info)
    # infinite values are no missing values: refused either way
    expect_error(do.call(cs$fun, c(list(c(x, Inf), na.rm = TRUE), cs$args)),
                 "not one with 1 Inf (first at position 81).", fixed = TRUE,
                 info = cs$info)
    expect_error(do.call(cs$fun, c(list(x, na.rm = NA), cs$args)),
                 "`na.rm` must be TRUE or FALSE, not NA.", fixed = TRUE,
                 info = cs$info)
  }
})

test_that("several levels give one classical interval per level, each as alone", {
  x <- ui_data(120, "normal", seed = 51)
  tau <- c(0.9, 0.1, 0.5)
  for (side in c("two.sided", "upper", "lower")) {
    got <- classical_quantile(x, tau = tau, conf = 0.9, side = side)
    single <- lapply(tau, function(t) classical_quantile(x, t, 0.9, side))
    expect_identical(dim(got), c(3L, 2L), info = side)
    expect_identical(dimnames(got),
                     list(c("q0.9", "q0.1", "q0.5"), c("lower", "upper")),
                     info = side)
    for (j in seq_along(tau)) {
      expect_identical(got[j, ], single[[j]][c("lower", "upper")],
                       info = paste(side, tau[j]))
      expect_identical(unname(attr(got, "order")[j, ]),
                       attr(single[[j]], "order"), info = paste(side, tau[j]))
      expect_identical(attr(got, "confidence")[j],
                       attr(single[[j]], "confidence"),
                       info = paste(side, tau[j]))
    }
    expect_identical(attr(got, "tau"), tau, info = side)
  }
  # the levels are checked as the calibration checks them, all before any
  # interval is built
  expect_error(classical_quantile(x, tau = c(0.5, 0.5)),
               "`tau` must be distinct numbers in (0, 1), not c(0.5, 0.5).",
               fixed = TRUE)
  expect_error(classical_quantile(x[1:30], tau = c(0.5, 0.01)),
               "at least .* values for a 95% interval for the 0.01-quantile")
})
