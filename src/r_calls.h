// Every call from the compiled code into R: the read of the evaluation-path
// option, the lookups of the R functions the coverage routines call back,
// and those calls with the conversion of their results.
//
// Each runs under R's unwind protection (see unwind.h): an R error, a
// warning turned into an error, or a user interrupt raised inside R code
// unwinds the C++ frames as an exception, and the entry frame resumes R's
// own exit.  The caller of the routine sees R's condition unchanged (an
// interrupt stays an interrupt), the draws already made are saved in
// .Random.seed, and no handle stays protected.
#ifndef PELMARK_R_CALLS_H
#define PELMARK_R_CALLS_H

#include <Rcpp.h>

#include <memory>

namespace pelmark {

// True when the R option "pelmark.plain" is TRUE: every chain then evaluates
// the index-order sums directly (the reference path).  Reading it draws
// nothing.
bool plain_path_forced();

// R's `quantile` as the global environment sees it (a definition there
// first, then the attached packages).
Rcpp::Function lookup_quantile();

// compute_two_sided_interval, read from the package namespace's own frame.
// A binding that is missing or not a function fails as Rcpp's conversion of
// that value (NULL when missing) to a function.
Rcpp::Function lookup_interval();

// An R function looked up on its first use and kept for the rest of the
// routine call: a lookup draws nothing, so looking up once per call instead
// of once per iteration changes no result.
class CallbackFunction {
 public:
  explicit CallbackFunction(Rcpp::Function (*lookup)()) : lookup_(lookup) {}
  Rcpp::Function& get() {
    if (!function_) function_.reset(new Rcpp::Function(lookup_()));
    return *function_;
  }

 private:
  Rcpp::Function (*lookup_)();
  std::unique_ptr<Rcpp::Function> function_;
};

// The two limits a callback returned.
struct Limits {
  double lower;
  double upper;
};

// quantile(kept, probs = levels): the first two values of its result as
// doubles.  A result that is not a double vector is coerced as Rcpp::as
// would; fewer than two values are refused.
Limits call_quantile(Rcpp::Function& quantile, const Rcpp::NumericVector& kept,
                     const Rcpp::NumericVector& levels);

// compute_two_sided_interval(q_lower, q_upper, conf_level), with the argument
// names when `named`: its elements "lower" and "upper" as doubles, read as
// Rcpp reads a list's named elements.
Limits call_interval(Rcpp::Function& interval,
                     const Rcpp::NumericVector& q_lower,
                     const Rcpp::NumericVector& q_upper,
                     const Rcpp::NumericVector& conf_level, bool named);

}  // namespace pelmark

#endif
