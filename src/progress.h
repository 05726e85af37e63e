// The progress lines of the calibrations: built as text, printed to R's
// console when the caller asked for them, and kept by the trace routines.
#ifndef PELMARK_PROGRESS_H
#define PELMARK_PROGRESS_H

#include <string>

namespace pelmark {

// "Iteration i: eta = E | coverage = C", both numbers in fixed notation
// with four decimals.
std::string progress_line(int i, double eta, double coverage);

// "Converged early at iteration i".
std::string converged_line(int i);

// Writes one line to R's console and flushes it.
void print_line(const std::string& line);

}  // namespace pelmark

#endif
