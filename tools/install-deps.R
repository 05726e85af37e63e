# Installs what building, testing and running pelmark needs, from the
# repositories configured for this R installation; packages already present
# are left alone.
needed <- c("Rcpp", "testthat", "future", "future.apply", "progressr",
            "knitr", "litedown", "generics", "ggplot2", "posterior", "coda")
have <- rownames(utils::installed.packages())
missing <- setdiff(needed, have)
if (!"testthat" %in% missing && utils::packageVersion("testthat") < "3.0.0")
  missing <- c(missing, "testthat")
if (length(missing)) {
  message("Installing: ", paste(missing, collapse = ", "))
  utils::install.packages(missing)
}
still <- setdiff(needed, rownames(utils::installed.packages()))
if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
