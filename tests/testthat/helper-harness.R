# Compiles, once per test run, a small harness over the package's installed
# numeric headers, so the check loss and the log posteriors (which are not
# registered with R) can be tested directly.
check_loss_harness <- local({
  cache <- NULL
  function() {
    if (!is.null(cache)) return(cache)
    testthat::skip_if_not_installed("Rcpp")
    inc <- system.file("include", package = "pelmark")
    testthat::skip_if(inc == "", "package headers not installed")
    code <- '
      #include <Rcpp.h>
      #include <pelmark/check_loss.h>
      // [[Rcpp::export]]
      double h_rho(Rcpp::NumericVector u, double tau) {
        return pelmark::check_loss_sum(u.begin(), static_cast<int>(u.size()), tau);
      }
      // [[Rcpp::export]]
      double h_logpost(double q, Rcpp::NumericVector x, double tau, double eta) {
        return pelmark::quantile_logpost(q, x.begin(), static_cast<int>(x.size()), tau, eta);
      }
      // [[Rcpp::export]]
      double h_joint(double ql, double lg, Rcpp::NumericVector x, double tl, double tu, double eta) {
        return pelmark::joint_logpost(ql, lg, x.begin(), static_cast<int>(x.size()), tl, tu, eta);
      }'
    env <- new.env()
    old <- Sys.getenv("PKG_CPPFLAGS")
    Sys.setenv(PKG_CPPFLAGS = paste0("-I", inc, " -ffp-contract=off"))
    on.exit(Sys.setenv(PKG_CPPFLAGS = old))
    Rcpp::sourceCpp(code = code, env = env, verbose = FALSE)
    cache <<- env
    env
  }
})
