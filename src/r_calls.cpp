/*
 * Connects the C++ code to R: it reads the option that forces the plain path, finds the quantile
 * and interval functions, and calls them for a pair of limits. The raw R lookups are callbacks run
 * by Rcpp::unwindProtect, so that an R error unwinds the C++ frames and their destructors run. A
 * caller looks a function up first and then hands it to the matching call routine, which coerces
 * the result to double before reading it.
 */
#include "r_calls.h"

#include "unwind.h"

namespace pelmark {

namespace {

// The answer leaves through `out`; the returned R_NilValue only satisfies the callback signature.
// An unset option or one that is NA gives false.
SEXP read_plain_option(void* out) {
  SEXP option = Rf_GetOption1(Rf_install("pelmark.plain"));
  *static_cast<bool*>(out) =
      option != R_NilValue && Rf_asLogical(option) == TRUE;
  return R_NilValue;
}

// Rf_findFun skips bindings that are not functions, and the search starts in the global
// environment, so a user's own function of that name is found first.
SEXP find_global_function(void* name) {
  return Rf_findFun(Rf_install(static_cast<const char*>(name)), R_GlobalEnv);
}

// The binding of `name` in the namespace's own frame (a lazy-load promise
// forced), or NULL when there is none.
SEXP find_in_namespace(void* name) {
  SEXP ns = PROTECT(R_FindNamespace(Rf_mkString("pelmark")));
  SEXP value = Rf_findVarInFrame(ns, Rf_install(static_cast<const char*>(name)));
  if (value == R_UnboundValue) {
    value = R_NilValue;
  } else if (TYPEOF(value) == PROMSXP) {
    // Evaluation can allocate and trigger garbage collection, so the promise stays protected while
    // it is forced.
    PROTECT(value);
    value = Rf_eval(value, ns);
    UNPROTECT(1);
  }
  UNPROTECT(1);
  return value;
}

// Element `name` of a callback's list as a double: the lookup by name is
// Rcpp's (and raises its errors), R's coercion runs under unwind protection.
double list_element_as_double(Rcpp::List& result, const char* name) {
  SEXP element = result[name];
  Rcpp::Shield<SEXP> coerced(coerce_for_as(element, REALSXP, true));
  return Rcpp::as<double>(static_cast<SEXP>(coerced));
}

}  // namespace

bool plain_path_forced() {
  bool plain = false;
  Rcpp::unwindProtect(&read_plain_option, &plain);
  return plain;
}

Rcpp::Function lookup_quantile() {
  // A writable array, because unwindProtect takes its data as a non-const void pointer.
  static char name[] = "quantile";
  return Rcpp::Function(Rcpp::unwindProtect(&find_global_function, name));
}

Rcpp::Function lookup_interval() {
  static char name[] = "compute_two_sided_interval";
  return Rcpp::Function(Rcpp::unwindProtect(&find_in_namespace, name));
}

Limits call_quantile(Rcpp::Function& quantile, const Rcpp::NumericVector& kept,
                     const Rcpp::NumericVector& levels) {
  Rcpp::Shield<SEXP> result(quantile(kept, Rcpp::Named("probs") = levels));
  Rcpp::Shield<SEXP> coerced(coerce_for_as(result, REALSXP, false));
  Rcpp::NumericVector limits(static_cast<SEXP>(coerced));
  // Values beyond the first two are ignored.
  if (limits.size() < 2)
    Rcpp::stop("`quantile` must return two limits (lower, upper), "
               "but it returned %d value(s)",
               static_cast<int>(limits.size()));
  return Limits{limits[0], limits[1]};
}

Limits call_interval(Rcpp::Function& interval,
                     const Rcpp::NumericVector& q_lower,
                     const Rcpp::NumericVector& q_upper,
                     const Rcpp::NumericVector& conf_level, bool named) {
  // Without names the arguments are matched by position, so the callee must take them in exactly
  // this order.
  Rcpp::List result =
      named ? interval(Rcpp::Named("q_lower") = q_lower,
                       Rcpp::Named("q_upper") = q_upper,
                       Rcpp::Named("conf_level") = conf_level)
            : interval(q_lower, q_upper, conf_level);
  const double lower = list_element_as_double(result, "lower");
  const double upper = list_element_as_double(result, "upper");
  return Limits{lower, upper};
}

}  // namespace pelmark
