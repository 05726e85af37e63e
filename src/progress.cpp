/*
 * Builds the calibrations' progress messages as strings and sends finished lines to R's console.
 */
#include "progress.h"

#include <Rcpp.h>

#include <iomanip>
#include <sstream>

namespace pelmark {

std::string progress_line(int i, double eta, double coverage) {
  std::ostringstream os;
  // The stream keeps the fixed format and precision, so coverage gets four decimals too: 0.95
  // prints as 0.9500.
  os << "Iteration " << i << ": eta = " << std::fixed << std::setprecision(4)
     << eta << " | coverage = " << coverage;
  return os.str();
}

std::string converged_line(int i) {
  std::ostringstream os;
  os << "Converged early at iteration " << i;
  return os.str();
}

void print_line(const std::string& line) {
  Rcpp::Rcout << line << std::endl;
}

}  // namespace pelmark
