// R calls made from C++ frames whose R-level exit must unwind those frames.
//
// An R error, or a warning that a calling handler turns into an exit
// (tryCatch(warning = ), options(warn = 2)), leaves R by a long jump.  When
// that jump starts inside R code called directly from C++, it skips the C++
// destructors on the way: the random-number scope is not closed (so the
// draws already made are lost from .Random.seed) and every Rcpp handle
// alive at that moment keeps its R object protected for the rest of the
// session.  The helpers below run such R calls under R's unwind protection,
// which turns the jump into a C++ exception; the exception unwinds the C++
// frames and the entry frame resumes the original jump, so the caller sees
// R's own condition unchanged.
#ifndef PELMARK_UNWIND_H
#define PELMARK_UNWIND_H

#include <Rcpp.h>

namespace pelmark {

// R's coercion of x to the vector type rtype (Rf_coerceVector), as
// Rcpp::as would run it: only for the atomic types Rcpp coerces, and for a
// scalar target only when x has length 1.  Otherwise x is returned as it is
// and Rcpp::as reports the problem.  The result is not protected.
SEXP coerce_for_as(SEXP x, int rtype, bool scalar);

// A zero-filled double vector of length n, or an n_row x n_col matrix.  A
// size R cannot allocate ends in R's own error, unwound as described above;
// a negative size fails with R's message for a negative length.
Rcpp::NumericVector new_numeric(R_xlen_t n);
Rcpp::NumericMatrix new_numeric_matrix(int n_row, int n_col);

}  // namespace pelmark

#endif
