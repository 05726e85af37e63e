# The main job: calibrated Gibbs-posterior intervals for the lengths of 141
# North American rivers (datasets::rivers, in miles), printed and plotted.
# The calibrations use the default method: exact posteriors, the level
# corrected by the iterated bootstrap.
library(pelmark)
x <- datasets::rivers

set.seed(2024)
cat("Calibrating a 95% credible interval for the median length",
    "(exact posteriors, level corrected by the iterated bootstrap)\n")
med <- calibrate_quantile(x, tau = 0.5, conf = 0.95,
                          control = exact_control(verbose = TRUE))
print(med)

cat("\nCalibrating a tolerance interval for 90% of river lengths,",
    "at 95% confidence\n")
tol <- calibrate_tolerance(x, content = 0.9, conf = 0.95,
                           control = exact_control(verbose = TRUE))
print(tol)

if (!capabilities("png")) {
  cat("\nthis R cannot write PNG files (capabilities(\"png\") is FALSE);",
      "no plots written\n")
  quit(status = 0)
}
files <- c(median = "pelmark-rivers-median.png",
           tolerance = "pelmark-rivers-tolerance.png")
grDevices::png(files[["median"]], width = 900, height = 450)
plot(med)
invisible(grDevices::dev.off())
grDevices::png(files[["tolerance"]], width = 900, height = 450)
plot(tol)
invisible(grDevices::dev.off())
cat("\nplots written to", paste(normalizePath(files), collapse = " and "), "\n")
