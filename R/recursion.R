# The recursion of the three calibrations, as the compiled trace routines
# report it.

# Runs a calibration's trace routine. With `verbose`, one line giving the
# standardization goes first, and the routine prints its progress lines as
# it runs; otherwise nothing is printed. `routine(verbose)` returns the
# routine's result list.
run_recursion <- function(std, verbose, routine) {
  if (verbose) {
    cat(sprintf(paste0("Calibrating on z = (x - %s) / %s;",
                       " eta below is on that scale (eta for x = eta / %s)\n"),
                format(std$center, digits = 6), format(std$scale, digits = 6),
                format(std$scale, digits = 6)))
  }
  routine(verbose)
}

# The path of the recursion on the standardized scale: the learning rates
# eta_0 = eta_init, eta_1, ..., eta_k, the coverage measured at each of
# eta_0 ... eta_{k-1} (exact: a count of resamples divided by B), and
# whether the recursion stopped on `tol`; `lines` are the progress lines the
# routine prints with `verbose`.
recursion_path <- function(trace) {
  list(eta_std = trace$final_eta, history = trace$eta_history,
       coverage = trace$coverage_history,
       final_coverage = trace$final_coverage,
       iterations = length(trace$coverage_history),
       converged = trace$converged, lines = trace$progress)
}
