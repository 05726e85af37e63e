# The populations coverage_study() draws from.

# The built-in populations: a random generator, the quantile function and
# the distribution function.
study_distributions <- function() {
  list(
    normal = list(name = "normal", r = function(n) stats::rnorm(n),
                  q = function(p) stats::qnorm(p),
                  p = function(q) stats::pnorm(q)),
    exponential = list(name = "exponential", r = function(n) stats::rexp(n),
                       q = function(p) stats::qexp(p),
                       p = function(q) stats::pexp(q)),
    t3 = list(name = "t3", r = function(n) stats::rt(n, df = 3),
              q = function(p) stats::qt(p, df = 3),
              p = function(q) stats::pt(q, df = 3)),
    lognormal = list(name = "lognormal", r = function(n) stats::rlnorm(n),
                     q = function(p) stats::qlnorm(p),
                     p = function(q) stats::plnorm(q)),
    gamma2 = list(name = "gamma2", r = function(n) stats::rgamma(n, 2),
                  q = function(p) stats::qgamma(p, 2),
                  p = function(q) stats::pgamma(q, 2)),
    t2 = list(name = "t2", r = function(n) stats::rt(n, df = 2),
              q = function(p) stats::qt(p, df = 2),
              p = function(q) stats::pt(q, df = 2)),
    uniform = list(name = "uniform", r = function(n) stats::runif(n),
                   q = function(p) stats::qunif(p),
                   p = function(q) stats::punif(q)),
    rounded = rounded_normal(0.5)
  )
}

# Normal data rounded to multiples of `step` (ties in every sample): a
# discrete population. Its p-quantile is the smallest multiple g of `step`
# with P(X <= g) = pnorm(g + step / 2) >= p, and the content of [L, U] is
# P(L <= X <= U), the mass of the multiples of `step` in [L, U] (which p()
# alone cannot give: it would leave out the mass at L).
rounded_normal <- function(step) {
  list(name = sprintf("rounded normal (step %s)", format(step)),
       r = function(n) round(stats::rnorm(n) / step) * step,
       q = function(p) ceiling(stats::qnorm(p) / step - 0.5) * step,
       p = function(q) stats::pnorm(floor(q / step + 1e-9) * step + step / 2),
       content = function(lower, upper) {
         lo <- ceiling(lower / step - 1e-9)
         hi <- floor(upper / step + 1e-9)
         ifelse(hi < lo, 0, stats::pnorm((hi + 0.5) * step) -
                  stats::pnorm((lo - 0.5) * step))
       })
}
