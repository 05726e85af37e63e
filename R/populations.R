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
                     p = function(q) stats::plnorm(q))
  )
}
