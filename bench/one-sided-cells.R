# The cells of the one-sided studies (bench/one-sided-study.R,
# bench/one-sided-smoothed.R): upper tolerance limits with content 0.95 at
# confidence 0.95, on normal, exponential, lognormal and rounded data, n in
# {30, 60, 200}. Cell i's data sets come from seed 20261217 + i.
content <- 0.95
conf <- 0.95

# Normal data rounded to whole units (mean 10, sd 2): a discrete population
# with many ties. P(X <= u) = pnorm(floor(u) + 0.5); its p-quantile is the
# smallest whole k with pnorm(k + 0.5) >= p.
rounded <- list(
  name = "rounded",
  r = function(n) round(stats::rnorm(n, 10, 2)),
  p = function(u) stats::pnorm(floor(u) + 0.5, 10, 2),
  q = function(p) ceiling(stats::qnorm(p, 10, 2) - 0.5)
)
populations <- list(normal = "normal", exponential = "exponential",
                    lognormal = "lognormal", rounded = rounded)
cells <- expand.grid(n = c(30L, 60L, 200L), distribution = names(populations),
                     stringsAsFactors = FALSE)
