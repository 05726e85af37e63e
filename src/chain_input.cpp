/*
 * Prepares sorted copies of a chain's data, or returns null when the plain path is forced, and
 * keeps the copies of matrix columns for reuse.
 */
#include "chain_input.h"

#include "r_calls.h"

namespace pelmark {

namespace {

// Columns are cached while all of them together stay below this many values.
const double kCacheValues = 8.0e6;

}  // namespace

ChainInput::ChainInput() : plain_(plain_path_forced()) {}

const fast::SortedData* ChainInput::vector(const double* x, int n) {
  if (plain_) return nullptr;
  fast::prepare(vector_, x, n);
  return &vector_;
}

const fast::SortedData* ChainInput::column(const Rcpp::NumericMatrix& mat,
                                           int b) {
  if (plain_) return nullptr;
  const int nrow = mat.nrow();
  const double* src = mat.begin() + static_cast<R_xlen_t>(b) * nrow;
  const double total = static_cast<double>(nrow) * mat.ncol();
  if (total > kCacheValues) {
    fast::prepare(scratch_, src, nrow);
    return &scratch_;
  }
  // The cache is sized by the first matrix and keyed by column number alone, so one ChainInput
  // must serve a single, unchanging matrix.
  if (cache_.empty()) {
    cache_.resize(mat.ncol());
    ready_.assign(mat.ncol(), 0);
  }
  if (!ready_[b]) {
    fast::prepare(cache_[b], src, nrow);
    ready_[b] = 1;
  }
  return &cache_[b];
}

double chain_start_median(const double* x, int n,
                          const fast::SortedData* sorted) {
  double m;
  // When the sorted copy cannot supply the median, the fallback computes it from the raw values.
  if (sorted != nullptr && sorted->n == n && fast::sorted_median(*sorted, &m))
    return m;
  Rcpp::NumericVector copy(x, x + n);
  return Rcpp::median(copy);
}

}  // namespace pelmark
