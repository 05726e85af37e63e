/*
 * Packs the arguments of each R call into a stack struct and passes it with a callback to
 * Rcpp::unwindProtect, which runs the callback before the helper returns, so the struct outlives
 * its use. The callbacks own nothing with a destructor, because an R jump passes straight through
 * them.
 */
#include "unwind.h"

#include <algorithm>

#include "checks.h"

namespace pelmark {

namespace {

struct CoerceRequest {
  SEXP x;
  SEXPTYPE rtype;
};

SEXP coerce_callback(void* data) {
  const CoerceRequest* request = static_cast<const CoerceRequest*>(data);
  return Rf_coerceVector(request->x, request->rtype);
}

struct AllocRequest {
  // Read only when matrix is false; a 2 x 3 matrix request is {0, 2, 3, true}.
  R_xlen_t length;
  int n_row;
  int n_col;
  bool matrix;
};

SEXP alloc_callback(void* data) {
  const AllocRequest* request = static_cast<const AllocRequest*>(data);
  if (request->matrix)
    return Rf_allocMatrix(REALSXP, request->n_row, request->n_col);
  return Rf_allocVector(REALSXP, request->length);
}

}  // namespace

SEXP coerce_for_as(SEXP x, int rtype, bool scalar) {
  if (TYPEOF(x) == rtype) return x;
  if (scalar && Rf_length(x) != 1) return x;
  switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
      break;
    default:
      return x;
  }
  CoerceRequest request = {x, static_cast<SEXPTYPE>(rtype)};
  return Rcpp::unwindProtect(&coerce_callback, &request);
}

Rcpp::NumericVector new_numeric(R_xlen_t n) {
  if (n < 0) fail_negative_length();
  AllocRequest request = {n, 0, 0, false};
  // Keeps the new vector from the garbage collector until v protects it.
  Rcpp::Shield<SEXP> raw(Rcpp::unwindProtect(&alloc_callback, &request));
  Rcpp::NumericVector v(static_cast<SEXP>(raw));
  std::fill(v.begin(), v.end(), 0.0);
  return v;
}

Rcpp::NumericMatrix new_numeric_matrix(int n_row, int n_col) {
  if (n_row < 0 || n_col < 0) fail_negative_length();
  AllocRequest request = {0, n_row, n_col, true};
  Rcpp::Shield<SEXP> raw(Rcpp::unwindProtect(&alloc_callback, &request));
  Rcpp::NumericMatrix m(static_cast<SEXP>(raw));
  // R leaves the cells of a new double matrix uninitialised.
  std::fill(m.begin(), m.end(), 0.0);
  return m;
}

}  // namespace pelmark
