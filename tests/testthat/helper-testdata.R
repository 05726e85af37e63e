# Small data sets and resample matrices shared by the exact-comparison tests.

fx_x5 <- c(2.1, -0.3, 1.7, 0.4, 3.2)          # odd length, no ties
fx_x1 <- 0.7                                   # a single value
fx_x2 <- c(-1.2, 0.9)                          # even length
fx_x4 <- c(0.5, 2.5, -1, 4)                    # even length, median between points
fx_ties <- c(1, 1, 1, 2, 2, 3)                 # ties, median on a tied value
fx_x30 <- round(sin(1:30) * 3 + 0.5, 1)        # longer, with ties from rounding
# One huge value: the check-loss sums lose the small terms in a way that
# depends on the order of the additions.
fx_huge <- c(1e16, 1.3, 2.6, 0.2, 3.7)

fx_boot5 <- fixture_boot_mat(fx_x5, 4L, 101L)
fx_boot_ties <- fixture_boot_mat(fx_ties, 3L, 102L)
fx_boot1 <- matrix(fx_x1, 1L, 3L)
fx_boot2 <- fixture_boot_mat(fx_x2, 3L, 103L)
# Columns that are permutations of one sample share its median exactly.
fx_boot_same_median <- cbind(fx_x5, rev(fx_x5), fx_x5[c(2, 4, 1, 5, 3)],
                             deparse.level = 0)

# One entry of a case table: a label, the seed and the routine's arguments in
# the order of its parameter list.
seeded_case <- function(label, seed, args) {
  list(label = label, seed = seed, args = args)
}

# The case of a table with the given label (labels of seed-only variants
# repeat; the first is taken).
case_by_label <- function(cases, label) {
  hit <- Filter(function(cs) identical(cs$label, label), cases)
  if (length(hit) == 0L) stop("no case labelled ", label)
  hit[[1L]]
}

# One case run through `fn` under its seed.
run_case <- function(cs, fn) run_seeded(cs$seed, fn, cs$args)

# Runs every case of a table through the package routine and the reference.
compare_cases <- function(cases, pkg_fn, ref_fn, prefix = "") {
  lapply(cases, function(cs) {
    expect_same_run(cs$seed, pkg_fn, ref_fn, cs$args,
                    paste0(prefix, cs$label, " [seed ", cs$seed, "]"))
  })
}
