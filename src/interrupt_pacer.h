// Looks for a pending user interrupt after a fixed amount of work rather
// than after a fixed number of steps: a step of a chain costs one evaluation
// of the log posterior, whose index-order sum reads every data value, so a
// step at n = 10^6 costs as much as 10^5 steps at n = 10.  The look draws no
// random number, so where it happens does not disturb reproducibility.
#ifndef PELMARK_INTERRUPT_PACER_H
#define PELMARK_INTERRUPT_PACER_H

#include <Rcpp.h>

namespace pelmark {

// Work between two looks, in units of one data value of an index-order sum
// (about a nanosecond each): a few milliseconds.
const long long kWorkPerCheck = 1LL << 20;

// The work of one step apart from its sums (random draws, bookkeeping) and
// of one evaluation from the sorted copy, in the same units.
const long long kStepWork = 64;

class InterruptPacer {
 public:
  // Records `units` of work and looks for an interrupt once enough work
  // has been done since the last look.
  void spend(long long units) {
    left_ -= units;
    if (left_ <= 0) {
      left_ = kWorkPerCheck;
      Rcpp::checkUserInterrupt();
    }
  }

 private:
  long long left_ = kWorkPerCheck;
};

}  // namespace pelmark

#endif
