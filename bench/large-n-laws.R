# The three laws of the large-sample coverage studies (bench/large-n-*.R):
# a generator, the quantile function and the distribution function of each.
laws <- list(
  normal = list(r = function(n) rnorm(n), q = qnorm, p = pnorm),
  chisq1 = list(r = function(n) rchisq(n, 1), q = function(p) qchisq(p, 1),
                p = function(x) pchisq(x, 1)),
  t3 = list(r = function(n) rt(n, 3), q = function(p) qt(p, 3),
            p = function(x) pt(x, 3))
)
