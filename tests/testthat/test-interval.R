# compute_two_sided_interval(): simultaneous interval from paired draws.

# Tail counts k for which (lower, upper) is the candidate interval
# (k + 1-th smallest q_lower, k + 1-th largest q_upper); empty if the two
# limits do not sit at a common tail count.
common_tail_counts <- function(q_lower, q_upper, res) {
  n <- length(q_lower)
  k_lower <- which(sort(q_lower) == res$lower) - 1L
  k_upper <- n - which(sort(q_upper) == res$upper)
  intersect(k_lower, k_upper)
}

test_that("the first three formals are q_lower, q_upper, conf_level", {
  expect_identical(
    names(formals(compute_two_sided_interval))[1:3],
    c("q_lower", "q_upper", "conf_level")
  )
})

test_that("result is a list of two single doubles, lower and upper", {
  cases <- list(
    double = list(q_lower = c(0.3, 0.1, 0.2), q_upper = c(1.3, 1.1, 1.2)),
    integer = list(q_lower = 1:5, q_upper = 11:15),
    named = list(q_lower = c(a = 1, b = 2), q_upper = c(a = 3, b = 4)),
    single_draw = list(q_lower = 2, q_upper = 5)
  )
  for (nm in names(cases)) {
    cs <- cases[[nm]]
    res <- compute_two_sided_interval(cs$q_lower, cs$q_upper, 0.9)
    expect_true(is.list(res), info = nm)
    expect_identical(names(res), c("lower", "upper"), info = nm)
    expect_identical(typeof(res$lower), "double", info = nm)
    expect_identical(typeof(res$upper), "double", info = nm)
    expect_null(names(res$lower), info = nm)
    expect_length(res$lower, 1L)
    expect_length(res$upper, 1L)
  }
  # one draw: the interval is that draw's pair
  expect_identical(compute_two_sided_interval(2, 5, 0.5),
                   list(lower = 2, upper = 5))
})

test_that("hand-worked fixtures give the known tail count", {
  # Comonotone draws (q_lower = i, q_upper = i + 0.5): the two tails drop
  # different draws, share (n - 2k) / n, so k = n (1 - conf) / 2.
  # Counter-monotone draws (q_lower = i, q_upper = 3n - i): both tails drop
  # the same draws, share (n - k) / n, so k = n (1 - conf), capped at n / 2.
  como <- function(n) list(a = as.double(1:n), b = 1:n + 0.5)
  anti <- function(n) list(a = as.double(1:n), b = as.double(3 * n - 1:n))
  cases <- list(
    list(id = "comonotone n=1000 conf=0.9", d = como(1000), conf = 0.9,
         lower = 51, upper = 950.5),
    list(id = "comonotone n=1000 conf=0.95", d = como(1000), conf = 0.95,
         lower = 26, upper = 975.5),
    list(id = "comonotone n=10 conf=0.8 (share exactly 0.8)", d = como(10),
         conf = 0.8, lower = 2, upper = 9.5),
    list(id = "comonotone n=10 conf=0.81", d = como(10), conf = 0.81,
         lower = 1, upper = 10.5),
    # 0.56 * 100 evaluates just above 56, yet 56 / 100 >= 0.56 holds
    list(id = "comonotone n=100 conf=0.56", d = como(100), conf = 0.56,
         lower = 23, upper = 78.5),
    list(id = "counter n=1000 conf=0.9", d = anti(1000), conf = 0.9,
         lower = 101, upper = 2899),
    list(id = "counter n=1000 conf=0.95", d = anti(1000), conf = 0.95,
         lower = 51, upper = 2949),
    list(id = "counter n=10 conf=0.9 (share exactly 0.9)", d = anti(10),
         conf = 0.9, lower = 2, upper = 28),
    list(id = "counter n=10 conf=0.1 (capped at k = 5)", d = anti(10),
         conf = 0.1, lower = 6, upper = 24),
    list(id = "n=2 comonotone conf=0.5", d = list(a = c(1, 2), b = c(3, 4)),
         conf = 0.5, lower = 1, upper = 4),
    list(id = "n=2 counter conf=0.5", d = list(a = c(1, 2), b = c(4, 3)),
         conf = 0.5, lower = 2, upper = 3),
    list(id = "all draws tied", d = list(a = rep(1, 7), b = rep(2, 7)),
         conf = 0.99, lower = 1, upper = 2),
    list(id = "infinite draw as limit",
         d = list(a = c(-Inf, 2:10), b = c(-Inf, 2:10) + 1),
         conf = 0.9, lower = -Inf, upper = 11)
  )
  for (cs in cases) {
    res <- compute_two_sided_interval(cs$d$a, cs$d$b, cs$conf)
    expect_identical(res, list(lower = cs$lower, upper = cs$upper),
                     info = cs$id)
  }
})

test_that("joint share reaches conf_level and the next tail count does not", {
  grid <- expand.grid(
    shape = c("normal", "skewed", "heavy", "ties"),
    rho = c(-0.8, 0, 0.9),
    conf = c(0.5, 0.8, 0.95),
    n = c(199L, 400L),
    stringsAsFactors = FALSE
  )
  for (r in seq_len(nrow(grid))) {
    g <- grid[r, ]
    id <- paste(g$shape, "rho", g$rho, "conf", g$conf, "n", g$n)
    set.seed(1000 + r)
    d <- sim_joint_draws(g$n, g$rho, g$shape)
    res <- compute_two_sided_interval(d$q_lower, d$q_upper, g$conf)

    expect_gte(joint_share(d$q_lower, d$q_upper, res$lower, res$upper),
               g$conf, label = id)
    expect_lte(res$lower, res$upper, label = id)

    # both limits at one tail count, and one more tail draw breaks the level
    ks <- common_tail_counts(d$q_lower, d$q_upper, res)
    expect_gt(length(ks), 0L, label = id)
    k <- max(ks)
    if (k < g$n %/% 2L) {
      next_share <- joint_share(d$q_lower, d$q_upper,
                                sort(d$q_lower)[k + 2L],
                                sort(d$q_upper)[g$n - k - 1L])
      expect_lt(next_share, g$conf, label = id)
    }

    # agrees with trying every tail count in turn
    ref <- interval_by_scan(d$q_lower, d$q_upper, g$conf)
    expect_identical(res, ref[c("lower", "upper")], info = id)
  }
})

test_that("the tail level adapts to the dependence (not a Bonferroni split)", {
  set.seed(7)
  n <- 4000L
  conf <- 0.9
  tail_count <- function(d) {
    res <- compute_two_sided_interval(d$q_lower, d$q_upper, conf)
    max(common_tail_counts(d$q_lower, d$q_upper, res))
  }
  z <- rnorm(n)
  # upper draws move with the lower ones: tails drop different draws
  k_pos <- tail_count(list(q_lower = z, q_upper = z + 1))
  # upper draws move against the lower ones: tails drop the same draws
  k_neg <- tail_count(list(q_lower = z, q_upper = 10 - z))
  # n (1 - conf) / 2 = 200 and n (1 - conf) = 400 tail draws
  expect_identical(k_pos, 200L)
  expect_identical(k_neg, 400L)
  # partial negative dependence lands strictly in between
  k_mid <- tail_count(list(q_lower = z, q_upper = 10 - z + rnorm(n)))
  expect_gt(k_mid, k_pos)
  expect_lt(k_mid, k_neg)
})

test_that("large draw sets keep the joint-share property", {
  set.seed(11)
  n <- 100000L
  d <- sim_joint_draws(n, rho = 0.5, shape = "normal")
  res <- compute_two_sided_interval(d$q_lower, d$q_upper, 0.95)
  expect_gte(joint_share(d$q_lower, d$q_upper, res$lower, res$upper), 0.95)
  k <- max(common_tail_counts(d$q_lower, d$q_upper, res))
  expect_lt(joint_share(d$q_lower, d$q_upper, sort(d$q_lower)[k + 2L],
                        sort(d$q_upper)[n - k - 1L]), 0.95)
})

test_that("result depends on the pairs, not on their order", {
  set.seed(3)
  d <- sim_joint_draws(500, rho = 0.3, shape = "ties")
  res <- compute_two_sided_interval(d$q_lower, d$q_upper, 0.9)
  perm <- sample.int(500)
  expect_identical(
    compute_two_sided_interval(d$q_lower[perm], d$q_upper[perm], 0.9), res
  )
  expect_identical(
    compute_two_sided_interval(rev(d$q_lower), rev(d$q_upper), 0.9), res
  )
})

test_that("limits follow a common shift and scale, and a reflection", {
  set.seed(5)
  # draws on a 1/64 grid keep every transformed value exact
  for (shape in c("normal", "skewed", "ties")) {
    d <- sim_joint_draws(600, rho = 0.6, shape = shape)
    a <- round(d$q_lower * 64) / 64
    b <- a + round((d$q_upper - d$q_lower) * 64) / 64 + 1 / 64
    res <- compute_two_sided_interval(a, b, 0.85)
    for (tr in list(c(shift = -3, scale = 0.5), c(shift = 1000, scale = 4))) {
      moved <- compute_two_sided_interval(tr[["shift"]] + tr[["scale"]] * a,
                                          tr[["shift"]] + tr[["scale"]] * b,
                                          0.85)
      expect_identical(
        moved,
        list(lower = tr[["shift"]] + tr[["scale"]] * res$lower,
             upper = tr[["shift"]] + tr[["scale"]] * res$upper),
        info = paste(shape, tr[["shift"]], tr[["scale"]])
      )
    }
    # mirroring swaps the roles: lower draws become -q_upper, upper -q_lower
    mirrored <- compute_two_sided_interval(-b, -a, 0.85)
    expect_identical(mirrored, list(lower = -res$upper, upper = -res$lower),
                     info = shape)
  }
})

test_that("a zero limit keeps the sign a stable sort gives it", {
  # -0 and +0 tie. The lower limit is the tied zero that comes first in the
  # draws and the upper limit the one that comes last, as with a stable
  # sort, so the result does not depend on how the tie happens to be broken.
  cases <- list(
    plus_first = list(c(0, -0, 1, 2), lower = +1, upper = +1),
    minus_first = list(c(-0, 0, 1, 2), lower = -1, upper = -1),
    minus_only = list(c(3, -0, 1, 2), lower = -1, upper = +1)
  )
  for (nm in names(cases)) {
    a <- cases[[nm]][[1]]
    res <- compute_two_sided_interval(a, a + 10, 0.99)
    expect_identical(sign(1 / res$lower), cases[[nm]]$lower, info = nm)
    res <- compute_two_sided_interval(-a - 10, -a, 0.99)
    expect_identical(sign(1 / res$upper), cases[[nm]]$upper, info = nm)
  }
})

test_that("no random numbers are drawn", {
  set.seed(99)
  d <- sim_joint_draws(1000, rho = 0.2)
  before <- get(".Random.seed", envir = globalenv())
  compute_two_sided_interval(d$q_lower, d$q_upper, 0.9)
  compute_two_sided_interval(numeric(0), numeric(0), 0.9)
  compute_two_sided_interval(c(d$q_lower, NA), c(d$q_upper, 1), 0.9)
  expect_identical(get(".Random.seed", envir = globalenv()), before)
})

test_that("empty draws and draws with NA or NaN give NA limits", {
  na_limits <- list(lower = NA_real_, upper = NA_real_)
  cases <- list(
    empty = list(numeric(0), numeric(0)),
    empty_integer = list(integer(0), integer(0)),
    na_first_lower = list(c(NA, 1, 2, 3), c(4, 5, 6, 7)),
    nan_last_upper = list(c(0, 1, 2, 3), c(4, 5, 6, NaN)),
    na_integer = list(c(1L, NA, 3L), c(4L, 5L, 6L)),
    all_na = list(c(NA_real_, NA_real_), c(NA_real_, NA_real_)),
    # one NA row among many: a tail trim would hide it, so it must not
    one_na_row_of_many = list(c(seq(0, 1, length.out = 999), NA),
                              c(seq(2, 3, length.out = 999), NA))
  )
  for (nm in names(cases)) {
    expect_identical(
      compute_two_sided_interval(cases[[nm]][[1]], cases[[nm]][[2]], 0.9),
      na_limits, info = nm
    )
  }
})

test_that("invalid arguments give clear errors", {
  ok <- c(1, 2, 3)
  cases <- list(
    list(ok, c(4, 5), 0.9,
         "`q_lower` and `q_upper` must have the same length, not 3 and 2."),
    list(c("1", "2", "3"), ok, 0.9,
         "`q_lower` must be a numeric vector, not a character vector of length 3."),
    list(list(1, 2, 3), ok, 0.9,
         "`q_lower` must be a numeric vector, not a list of length 3."),
    list(factor(1:3), ok, 0.9,
         "`q_lower` must be a numeric vector, not a factor."),
    list(NULL, ok, 0.9,
         "`q_lower` must be a numeric vector, not NULL."),
    list(matrix(ok), ok, 0.9,
         "`q_lower` must be a numeric vector, not a 3 x 1 matrix."),
    list(c(TRUE, FALSE, TRUE), ok, 0.9,
         "`q_lower` must be a numeric vector, not a logical vector of length 3."),
    list(ok, "a", 0.9,
         "`q_upper` must be a numeric vector, not \"a\"."),
    list(ok, data.frame(x = ok), 0.9,
         "`q_upper` must be a numeric vector, not a data frame."),
    list(ok, ok, 1.5, "`conf_level` must be a single number in (0, 1), not 1.5."),
    list(ok, ok, 0, "`conf_level` must be a single number in (0, 1), not 0."),
    list(ok, ok, 1, "`conf_level` must be a single number in (0, 1), not 1."),
    list(ok, ok, 1L, "`conf_level` must be a single number in (0, 1), not 1."),
    list(ok, ok, -0.1, "`conf_level` must be a single number in (0, 1), not -0.1."),
    list(ok, ok, 1.0000001,
         "`conf_level` must be a single number in (0, 1), not 1.0000001."),
    list(ok, ok, Inf, "`conf_level` must be a single number in (0, 1), not Inf."),
    list(ok, ok, NA, "`conf_level` must be a single number in (0, 1), not NA."),
    list(ok, ok, NA_real_, "`conf_level` must be a single number in (0, 1), not NA."),
    list(ok, ok, NaN, "`conf_level` must be a single number in (0, 1), not NaN."),
    list(ok, ok, TRUE, "`conf_level` must be a single number in (0, 1), not TRUE."),
    list(ok, ok, "0.95",
         "`conf_level` must be a single number in (0, 1), not \"0.95\"."),
    list(ok, ok, NULL, "`conf_level` must be a single number in (0, 1), not NULL."),
    list(ok, ok, c(0.9, 0.95),
         "`conf_level` must be a single number in (0, 1), not a numeric vector of length 2."),
    list(ok, ok, numeric(0),
         "`conf_level` must be a single number in (0, 1), not a numeric vector of length 0."),
    list(ok, ok, matrix(0.9),
         "`conf_level` must be a single number in (0, 1), not a 1 x 1 matrix."),
    # empty draws are valid, but conf_level is still checked
    list(numeric(0), numeric(0), 2,
         "`conf_level` must be a single number in (0, 1), not 2.")
  )
  for (cs in cases) {
    cnd <- tryCatch(compute_two_sided_interval(cs[[1]], cs[[2]], cs[[3]]),
                    error = identity)
    expect_s3_class(cnd, "error")
    expect_identical(conditionMessage(cnd), cs[[4]], info = cs[[4]])
    expect_null(conditionCall(cnd))
  }
})
