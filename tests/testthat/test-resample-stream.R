# The uniform stream the exact routines draw their resamples from: seeded
# from R's generator, so set.seed() reproduces it and R's own stream moves
# on by two uniforms; and uniform. (That the routines draw element
# floor(n U) + 1 from it is checked by rebuilding their resamples, in
# test-bootstrap-variants.R and test-level-correction.R.)

test_that("the resample stream is reproduced by set.seed() and takes two of R's uniforms", {
  ns <- asNamespace("pelmark")
  set.seed(17)
  a <- ns$exact_uniforms_cpp(1000L)
  after <- .Random.seed
  set.seed(17)
  invisible(stats::runif(2))
  expect_identical(after, .Random.seed)
  set.seed(17)
  expect_identical(ns$exact_uniforms_cpp(1000L), a)
  # another seed, another stream; a longer draw starts with the shorter one
  set.seed(18)
  expect_false(isTRUE(all.equal(ns$exact_uniforms_cpp(1000L), a)))
  set.seed(17)
  expect_identical(ns$exact_uniforms_cpp(5000L)[1:1000], a)
  expect_identical(ns$exact_uniforms_cpp(0L), numeric())
  expect_error(ns$exact_uniforms_cpp(-1L), "`n` must be >= 0")
})

test_that("the resample stream is uniform and its neighbours uncorrelated", {
  ns <- asNamespace("pelmark")
  n <- 2e5
  for (seed in c(1, 99)) {
    set.seed(seed)
    u <- ns$exact_uniforms_cpp(n)
    expect_true(all(u >= 0 & u < 1), info = seed)
    expect_gt(stats::ks.test(u, "punif")$p.value, 1e-3)
    # 64 equal bins, chi-square on 63 degrees of freedom
    counts <- tabulate(floor(u * 64) + 1, 64)
    chisq <- sum((counts - n / 64)^2 / (n / 64))
    expect_lt(chisq, stats::qchisq(1 - 1e-4, 63))
    expect_lt(abs(stats::cor(u[-1], u[-n])), 4 / sqrt(n))
  }
})
