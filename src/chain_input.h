// The data the chains of one routine call read, and the one place where the
// evaluation path is chosen.
//
// On the fast path a chain gets a sorted copy of its data, from which it
// decides most comparisons in O(log n); on the plain path (the R option
// "pelmark.plain" set to TRUE) it gets none and evaluates every log
// posterior as the index-order sum, which is the reference.  The samplers
// and the start points take the sorted copy as a pointer and treat null as
// the plain path, so no routine branches on the path itself.
#ifndef PELMARK_CHAIN_INPUT_H
#define PELMARK_CHAIN_INPUT_H

#include <Rcpp.h>
#include <pelmark/fast_loss.h>

#include <vector>

namespace pelmark {

class ChainInput {
 public:
  // Reads the option once, before the routine's first draw.
  ChainInput();

  bool plain() const { return plain_; }

  // The sorted copy of the n values at x (a vector the routine samples
  // from directly); null on the plain path.  Valid until the next call.
  const fast::SortedData* vector(const double* x, int n);

  // The sorted copy of column b of mat (nrow values); null on the plain
  // path.  The columns of a resample matrix are sorted once per call and
  // reused by every iteration of a calibration, unless together they would
  // take too much memory; then each call sorts the column anew.
  const fast::SortedData* column(const Rcpp::NumericMatrix& mat, int b);

 private:
  bool plain_;
  fast::SortedData vector_;
  std::vector<fast::SortedData> cache_;
  std::vector<char> ready_;
  fast::SortedData scratch_;
};

// The chain's starting value, Rcpp::median of the n values at x, taken from
// the sorted copy when that gives the same double.
double chain_start_median(const double* x, int n,
                          const fast::SortedData* sorted);

}  // namespace pelmark

#endif
