// Argument conversion of the registered routines.
//
// The generated entry functions convert each argument with Rcpp::as inside
// the random-number scope.  Where R has to coerce an argument (an integer
// or complex vector into a double one, a double out of the int range into
// an int), R may signal a warning; a handler that exits on it (or
// options(warn = 2)) would jump over the entry frame, and every argument
// already converted would stay protected for good.  These conversions run
// R's coercion under unwind protection first (see unwind.h); the values,
// messages and error classes are those of Rcpp::as.
//
// A data vector's length must fit the int the chains index with.  The
// length is read before anything else touches the vector, so that a long
// vector (a compact sequence such as seq_len(2^31) included) is refused
// before it is coerced or its data are materialised, and before any draw.
//
// Rcpp's attribute compiler includes this header in RcppExports.cpp ahead of
// the entry functions, so the specialisations below apply to their
// parameters only.
#ifndef PELMARK_TYPES_H
#define PELMARK_TYPES_H

#include <Rcpp.h>

#include "checks.h"
#include "unwind.h"

namespace pelmark {

template <typename T, int RTYPE, bool SCALAR, bool INT_LENGTH = false>
class GuardedInput {
 public:
  explicit GuardedInput(SEXP x) : x_(x) {}
  inline operator T() {
    if (INT_LENGTH) refuse_long_vector(x_);
    Rcpp::Shield<SEXP> y(coerce_for_as(x_, RTYPE, SCALAR));
    return Rcpp::as<T>(static_cast<SEXP>(y));
  }

 private:
  SEXP x_;
};

}  // namespace pelmark

namespace Rcpp {
namespace traits {

template <>
struct input_parameter<double> {
  typedef pelmark::GuardedInput<double, REALSXP, true> type;
};
template <>
struct input_parameter<int> {
  typedef pelmark::GuardedInput<int, INTSXP, true> type;
};
template <>
struct input_parameter<bool> {
  typedef pelmark::GuardedInput<bool, LGLSXP, true> type;
};
template <>
struct input_parameter<Rcpp::NumericVector> {
  typedef pelmark::GuardedInput<Rcpp::NumericVector, REALSXP, false, true>
      type;
};
template <>
struct input_parameter<Rcpp::NumericMatrix> {
  typedef pelmark::GuardedInput<Rcpp::NumericMatrix, REALSXP, false> type;
};

}  // namespace traits
}  // namespace Rcpp

#endif
