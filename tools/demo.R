# The main job: calibrated Gibbs-posterior intervals for the lengths of 141
# North American rivers (datasets::rivers, in miles).
library(pelmark)
x <- datasets::rivers
centre <- stats::median(x)
scale <- stats::mad(x)
z <- (x - centre) / scale   # the routines work on a standardized copy

set.seed(2024)
cat("Calibrating the learning rate for the median of `rivers`\n")
fit <- pelmark:::calibrate_eta_cpp(z, 0.5, 0.05, 1, 200L, 30L, 0.005, 10, 0.51,
                                   1000L, 500L, 1, 10L, TRUE)
draws <- pelmark:::slice_sample_1d_cpp(0, z, 0.5, fit$final_eta, 1, 10L, 5000L,
                                       -Inf, Inf)[-(1:1000)]
ci <- centre + scale * stats::quantile(draws, c(0.025, 0.975), names = FALSE)
cat(sprintf("calibrated eta = %.4f (per mile: %.6f), final coverage %.3f\n",
            fit$final_eta, fit$final_eta / scale, fit$final_coverage))
cat(sprintf("95%% credible interval for the median length: [%.1f, %.1f] miles\n",
            ci[1], ci[2]))

cat("\nCalibrating a 90%-content tolerance interval at 90% confidence\n")
tol_fit <- pelmark:::calibrate_eta_joint_content_cpp(z, 0.05, 0.95, 0.10, 1,
                                                     100L, 20L, 0.005, 10, 0.51,
                                                     0.5, 1000L, 500L, TRUE)
pair <- pelmark:::sample_joint_cpp(z, 0.05, 0.95, tol_fit$final_eta, 4000L,
                                   1000L, 0.5)
ti <- compute_two_sided_interval(pair[, 1], pair[, 2], 0.90)
cat(sprintf("calibrated eta = %.4f, final coverage %.3f\n",
            tol_fit$final_eta, tol_fit$final_coverage))
cat(sprintf("tolerance interval: [%.1f, %.1f] miles\n",
            centre + scale * ti$lower, centre + scale * ti$upper))

png_file <- "pelmark-rivers.png"
grDevices::png(png_file, width = 900, height = 450)
op <- graphics::par(mfrow = c(1, 2))
graphics::plot(seq_along(fit$eta_history) - 1, fit$eta_history, type = "b",
               xlab = "iteration", ylab = "eta (standardized scale)",
               main = "Calibration of eta")
graphics::hist(centre + scale * draws, breaks = 40, main = "Posterior of the median",
               xlab = "miles")
graphics::abline(v = ci, col = "red", lwd = 2)
graphics::par(op)
grDevices::dev.off()
cat("plot written to", normalizePath(png_file), "\n")
